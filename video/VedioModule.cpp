#include "video/VedioModule.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/codec/Codec.h"
#include "platform/gdi/Gdi.h"

namespace {
constexpr int PREVIEW_WIDTH = 640;
constexpr int PREVIEW_HEIGHT = 480;
constexpr WPARAM PREVIEW_RATE_MS = 25;
constexpr std::size_t DECODED_BYTES = 1000000;
constexpr int DECODED_LEFT = 645;
constexpr int DECODED_TOP = 0;
constexpr DWORD FILE_HEADER_BYTES = 14;
constexpr DWORD INFO_HEADER_BYTES = 40;
constexpr DWORD COLOUR_ENTRIES = 0;

void Put16(BYTE* p, std::uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

void Put32(BYTE* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

constexpr DWORD INFO_BYTES = INFO_HEADER_BYTES + 4 * COLOUR_ENTRIES;
constexpr DWORD OFF_BITS = FILE_HEADER_BYTES + INFO_BYTES;

// A header whose buffer a BMP file can hold: data behind a non-zero length,
// and a file size (bfSize) within 32 bits.
bool Writable(const VIDEOHDR* lpVHdr) {
    return lpVHdr != nullptr && (lpVHdr->lpData != nullptr || lpVHdr->dwBufferLength == 0) &&
           lpVHdr->dwBufferLength <= 0xFFFFFFFFu - OFF_BITS;
}
}  // namespace

CVedioModule::CVedioModule()
    : m_hWndCapture(nullptr),
      m_hWndParent(nullptr),
      m_pCompressed(nullptr),
      m_pDecoded(nullptr),
      m_nFrame(0),
      m_hicCompress(nullptr),
      m_hicDecompress(nullptr) {
    std::memset(&m_bmiIn, 0, sizeof m_bmiIn);
    m_bmiIn.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    m_bmiIn.bmiHeader.biWidth = PREVIEW_WIDTH;
    m_bmiIn.bmiHeader.biHeight = PREVIEW_HEIGHT;
    m_bmiIn.bmiHeader.biPlanes = 1;
    m_bmiIn.bmiHeader.biBitCount = 24;
    m_bmiIn.bmiHeader.biCompression = BI_RGB;
    m_bmiIn.bmiHeader.biSizeImage = 230400;
    m_bmiIn.bmiHeader.biXPelsPerMeter = 0;
    m_bmiIn.bmiHeader.biYPelsPerMeter = 0;
    m_bmiIn.bmiHeader.biClrUsed = 0;
    m_bmiIn.bmiHeader.biClrImportant = 0;
    m_bmiIn.bmiColors[0].rgbBlue = 204;
    m_bmiIn.bmiColors[0].rgbGreen = 204;
    m_bmiIn.bmiColors[0].rgbRed = 204;
    m_bmiIn.bmiColors[0].rgbReserved = 204;

    std::memcpy(&m_bmiOut, &m_bmiIn, sizeof m_bmiOut);
    m_bmiOut.bmiHeader.biCompression = mmioFOURCC('M', '2', '6', '3');
    m_bmiOut.bmiHeader.biSizeImage = 8192;
}

// The capture window goes with the dialog's window; the codec work, the
// handles and the blocks are the module's own and would outlive it.
CVedioModule::~CVedioModule() {
    m_recorder.finish();
    EndCodecWork();
    if (m_hicCompress != nullptr) ICClose(m_hicCompress);
    if (m_hicDecompress != nullptr) ICClose(m_hicDecompress);
    m_hicCompress = nullptr;
    m_hicDecompress = nullptr;
    FreeBlocks();
}

LRESULT CVedioModule::GuardedSend(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!::IsWindow(hWnd)) return 0;
    return ::SendMessageA(hWnd, message, wParam, lParam);
}

LRESULT CVedioModule::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
    return GuardedSend(m_hWndCapture, message, wParam, lParam);
}

int CVedioModule::Create(HWND hWndParent) {
    int nResult = 0;
    m_hWndCapture =
        capCreateCaptureWindowA("Capture", WS_CHILD | WS_VISIBLE, 0, 0, PREVIEW_WIDTH, PREVIEW_HEIGHT, hWndParent, 0);
    if (m_hWndCapture == nullptr) {
        nResult = 1;
    } else if (Send(WM_CAP_DRIVER_CONNECT, 0, 0) != 0 && SetUpDriver()) {
        nResult = 2;
    }
    m_hWndParent = hWndParent;
    return nResult;
}

// The capture window keeps all of it across reconnections.
BOOL CVedioModule::SetUpDriver() {
    if (Send(WM_CAP_SET_PREVIEWRATE, PREVIEW_RATE_MS, 0) == 0) return FALSE;
    SetFormat();
    // The whole address: it must come back intact on a 64-bit system.
    Send(WM_CAP_SET_USER_DATA, 0, reinterpret_cast<LPARAM>(this));
    // Only a recording reads the frames' bytes (OnFrame): until one
    // starts, the window need not make them for every picture.
    Send(WM_CAP_SET_FRAME_BYTES, FALSE, 0);
    m_bDriverSetUp = true;
    return TRUE;
}

BOOL CVedioModule::SetFormat() {
    // Zeroed, so a failed read sends a record the driver refuses rather than
    // whatever the stack held.
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    Send(WM_CAP_GET_VIDEOFORMAT, sizeof bmi, reinterpret_cast<LPARAM>(&bmi));
    bmi.bmiHeader.biWidth = PREVIEW_WIDTH;
    bmi.bmiHeader.biHeight = PREVIEW_HEIGHT;
    return Send(WM_CAP_SET_VIDEOFORMAT, sizeof bmi, reinterpret_cast<LPARAM>(&bmi)) == 1 ? TRUE : FALSE;
}

// A driver that was connected after Create (a camera chosen later, where
// the start had none) gets the set-up Create could not give it, so that
// its frames reach the module too.
void CVedioModule::StartPreview() {
    if (Send(WM_CAP_SET_PREVIEW, TRUE, 0) != 0 && !m_bDriverSetUp) SetUpDriver();
    Send(WM_CAP_SET_CALLBACK_FRAME, 0, reinterpret_cast<LPARAM>(&CVedioModule::FrameCallback));
}

void CVedioModule::StopPreview() {
    Send(WM_CAP_SET_CALLBACK_FRAME, 0, 0);
    Send(WM_CAP_SET_PREVIEW, FALSE, 0);
}

LRESULT CVedioModule::FrameCallback(HWND hWnd, LPVIDEOHDR lpVHdr) {
    auto* pModule = reinterpret_cast<CVedioModule*>(GuardedSend(hWnd, WM_CAP_GET_USER_DATA, 0, 0));
    if (pModule != nullptr) pModule->OnFrame(lpVHdr);
    return TRUE;
}

// A recording gets its own copy of every previewed frame; the preview's
// buffer stays the capture window's.
void CVedioModule::OnFrame(LPVIDEOHDR lpVHdr) {
    if (lpVHdr == nullptr || lpVHdr->lpData == nullptr || !m_recorder.recording()) return;
    const BITMAPINFOHEADER picture = PictureFormat();
    if (picture.biWidth <= 0 || picture.biHeight <= 0 ||
        lpVHdr->dwBufferLength < plat::DibImageBytes24(picture.biWidth, picture.biHeight))
        return;
    m_recorder.offer(lpVHdr->lpData, plat::DibImageBytes24(picture.biWidth, picture.biHeight), picture.biWidth,
                     picture.biHeight, lpVHdr->dwTimeCaptured);
}

void CVedioModule::EndCodecWork() {
    if (m_bCompressBegun) ICSendMessage(m_hicCompress, ICM_COMPRESS_END, 0, 0);
    if (m_bDecompressBegun) ICSendMessage(m_hicDecompress, ICM_DECOMPRESS_END, 0, 0);
    m_bCompressBegun = false;
    m_bDecompressBegun = false;
}

void CVedioModule::FreeBlocks() {
    for (BYTE** pp : {&m_pCompressed, &m_pDecoded}) {
        if (*pp == nullptr) continue;
        HGLOBAL hMem = ::GlobalHandle(*pp);
        ::GlobalUnlock(hMem);
        ::GlobalFree(hMem);
        *pp = nullptr;
    }
}

BYTE* CVedioModule::AllocBlock(std::size_t nBytes) {
    HGLOBAL hMem = ::GlobalAlloc(GHND, nBytes);
    if (hMem == nullptr) return nullptr;
    auto* p = static_cast<BYTE*>(::GlobalLock(hMem));
    if (p == nullptr) ::GlobalFree(hMem);
    return p;
}

BOOL CVedioModule::InitCodec() {
    if (m_hicCompress == nullptr || m_hicDecompress == nullptr) return FALSE;
    EndCodecWork();
    FreeBlocks();

    // An error answer is negative; taken as a size it would ask for a huge
    // block.
    const LRESULT lSize = ICSendMessage(m_hicCompress, ICM_COMPRESS_GET_SIZE, reinterpret_cast<DWORD_PTR>(&m_bmiIn),
                                        reinterpret_cast<DWORD_PTR>(&m_bmiOut));
    if (lSize <= 0) return FALSE;
    m_pCompressed = AllocBlock(static_cast<std::size_t>(lSize));
    m_pDecoded = m_pCompressed != nullptr ? AllocBlock(DECODED_BYTES) : nullptr;
    if (m_pDecoded == nullptr) {
        FreeBlocks();
        return FALSE;
    }
    m_nFrame = 0;

    if (ICSendMessage(m_hicCompress, ICM_COMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(&m_bmiIn),
                      reinterpret_cast<DWORD_PTR>(&m_bmiOut)) != ICERR_OK)
        return FALSE;
    m_bCompressBegun = true;
    if (ICSendMessage(m_hicDecompress, ICM_DECOMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(&m_bmiOut),
                      reinterpret_cast<DWORD_PTR>(&m_bmiIn)) != ICERR_OK)
        return FALSE;
    m_bDecompressBegun = true;
    return TRUE;
}

void CVedioModule::ShowDecoded() {
    // Before InitCodec there is no picture to read.
    if (m_pDecoded == nullptr) return;
    // m_bmiIn states a quarter of what its picture needs, and the drawing
    // call reads no further than the stated size; the block's own size is
    // the true bound.
    BITMAPINFO bmi = m_bmiIn;
    bmi.bmiHeader.biSizeImage = static_cast<DWORD>(DECODED_BYTES);
    Draw(&bmi, m_pDecoded);
}

void CVedioModule::Draw(const BITMAPINFO* lpbi, const void* lpBits) {
    // A null parent's context would be the whole screen's.
    if (m_hWndParent == nullptr || !::IsWindow(m_hWndParent) || lpbi == nullptr) return;
    HDC hdc = ::GetDC(m_hWndParent);
    ::StretchDIBits(hdc, DECODED_LEFT, DECODED_TOP, PREVIEW_WIDTH, PREVIEW_HEIGHT, 0, 0, lpbi->bmiHeader.biWidth,
                    lpbi->bmiHeader.biHeight, lpBits, lpbi, DIB_RGB_COLORS, SRCCOPY);
    ::ReleaseDC(m_hWndParent, hdc);
}

BITMAPINFOHEADER CVedioModule::PictureFormat() const {
    // The buffer holds what the driver delivers now, which need not be what
    // was asked for.
    BITMAPINFO bmi;
    std::memset(&bmi, 0, sizeof bmi);
    if (Send(WM_CAP_GET_VIDEOFORMAT, sizeof bmi, reinterpret_cast<LPARAM>(&bmi)) >=
        static_cast<LRESULT>(sizeof(BITMAPINFOHEADER)))
        return bmi.bmiHeader;
    return m_bmiIn.bmiHeader;
}

BOOL CVedioModule::SaveBitmap(LPCTSTR lpszPath, const VIDEOHDR* lpVHdr) {
    if (!Writable(lpVHdr)) return FALSE;
    // A file that cannot be opened is the caller's to handle.
    CFile file(lpszPath, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive);
    return SaveBitmap(file, lpVHdr);
}

BOOL CVedioModule::SaveBitmap(CFile& file, const VIDEOHDR* lpVHdr) {
    if (!Writable(lpVHdr)) {
        file.Abort();
        return FALSE;
    }
    const DWORD dwLength = lpVHdr->dwBufferLength;
    const BITMAPINFOHEADER picture = PictureFormat();
    BYTE fileHeader[FILE_HEADER_BYTES] = {};
    Put16(fileHeader + 0, 0x4D42);
    Put32(fileHeader + 2, OFF_BITS + dwLength);
    Put32(fileHeader + 10, OFF_BITS);
    BYTE infoHeader[INFO_HEADER_BYTES] = {};
    Put32(infoHeader + 0, INFO_BYTES);
    Put32(infoHeader + 4, static_cast<std::uint32_t>(picture.biWidth));
    Put32(infoHeader + 8, static_cast<std::uint32_t>(picture.biHeight));
    Put16(infoHeader + 12, 1);
    Put16(infoHeader + 14, picture.biBitCount);
    Put32(infoHeader + 16, BI_RGB);
    Put32(infoHeader + 20, dwLength);
    Put32(infoHeader + 32, COLOUR_ENTRIES);
    Put32(infoHeader + 36, COLOUR_ENTRIES);

    BOOL bResult = FALSE;
    try {
        file.Write(fileHeader, sizeof fileHeader);
        file.Write(infoHeader, sizeof infoHeader);
        file.Write(lpVHdr->lpData, dwLength);
        bResult = TRUE;
    } catch (CException& e) {
        e.Delete();
        bResult = FALSE;
    }
    // Data that never reached the disk is a failed snapshot.
    try {
        file.Close();
    } catch (CException& e) {
        e.Delete();
        bResult = FALSE;
    }
    return bResult;
}

BOOL CVedioModule::SavePicture() {
    VIDEOHDR hdr{};
    if (Send(WM_CAP_GET_SHOWN_FRAME, 0, reinterpret_cast<LPARAM>(&hdr)) == 0) {
        plat::TellPictureNotSaved("no picture yet");
        return FALSE;
    }
    const plat::NewMediaFile made = plat::CreateMediaFile(plat::MediaKind::Pictures, ".bmp", true);
    if (made.path.empty()) {
        plat::TellPictureNotSaved(made.why);
        return FALSE;
    }
    // Written through the descriptor of the exclusive create, never opened
    // again by name: whatever is renamed over the name meanwhile (a link to
    // another file) is not followed.
    CFile file(made.fd);
    file.SetFilePath(made.path.c_str());
    BOOL bSaved = SaveBitmap(file, &hdr);
    std::string why = "writing " + made.name + " failed (is the disk full?)";
    if (bSaved && !plat::MediaFileInPlace(made)) {
        // Nobody would find the picture by the name told.
        bSaved = FALSE;
        why = made.name + " was removed or replaced while it was written";
    }
    if (!bSaved) {
        // A picture cut short is no picture.
        plat::RemoveMediaFile(made);
        plat::TellPictureNotSaved(why);
        return FALSE;
    }
    plat::TellPictureSaved(made);
    return TRUE;
}

BOOL CVedioModule::StartRecording() {
    if (!m_recorder.start(&m_encoder)) return FALSE;
    Send(WM_CAP_SET_FRAME_BYTES, TRUE, 0);
    return TRUE;
}

void CVedioModule::StopRecording() {
    m_recorder.stop();
    Send(WM_CAP_SET_FRAME_BYTES, FALSE, 0);
}

BOOL CVedioModule::IsRecording() const { return m_recorder.recording() ? TRUE : FALSE; }

plat::RecordingFigures CVedioModule::RecordedSoFar() const { return m_recorder.figures(); }

namespace {
// The nearest side "M263" takes at or above `side`; 0 when there is none.
LONG CodedSide(LONG side, LONG most) {
    const LONG coded = std::max(M263_MIN_SIDE, (side + M263_SIZE_STEP - 1) / M263_SIZE_STEP * M263_SIZE_STEP);
    return coded <= most ? coded : 0;
}
}  // namespace

// On the recorder's worker thread. The handles are opened here, so that
// FFmpeg's codec libraries load off the UI thread; the module closes them
// when it goes.
bool CVedioModule::CRecordingEncoder::beginEncoding(int width, int height, plat::StoredPictures* stored,
                                                    std::string* why) {
    CVedioModule& v = m_module;
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    const LONG codedWidth = CodedSide(width, M263_MAX_WIDTH);
    const LONG codedHeight = CodedSide(height, M263_MAX_HEIGHT);
    if (codedWidth == 0 || codedHeight == 0) {
        *why = "the M263 codec takes no picture as large as " + size + " (" + std::to_string(M263_MAX_WIDTH) +
               " x " + std::to_string(M263_MAX_HEIGHT) + " at most)";
        return false;
    }
    if (v.m_hicCompress == nullptr) v.m_hicCompress = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS);
    if (v.m_hicDecompress == nullptr) v.m_hicDecompress = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_DECOMPRESS);
    if (v.m_hicCompress == nullptr || v.m_hicDecompress == nullptr) {
        *why = "the M263 codec cannot be opened";
        return false;
    }
    for (BITMAPINFO* bmi : {&v.m_bmiIn, &v.m_bmiOut}) {
        bmi->bmiHeader.biWidth = codedWidth;
        bmi->bmiHeader.biHeight = codedHeight;
    }
    if (!v.InitCodec()) {
        *why = "the M263 codec refused " + std::to_string(codedWidth) + " x " + std::to_string(codedHeight) +
               " pictures";
        return false;
    }
    if (codedWidth != width || codedHeight != height) {
        stored->width = codedWidth;
        stored->height = codedHeight;
        stored->why = "the camera's " + size + " pictures padded below and to the right, since the M263 codec " +
                      "takes sizes in steps of " + std::to_string(M263_SIZE_STEP) + " from " +
                      std::to_string(M263_MIN_SIDE) + " x " + std::to_string(M263_MIN_SIDE);
    }
    return true;
}

// The picture as the codec takes it: itself, or a copy of the codec's
// size whose added rows and columns repeat the picture's bottom row and
// right column.
const std::uint8_t* CVedioModule::CRecordingEncoder::Padded(const std::uint8_t* bits, int width, int height) {
    const BITMAPINFOHEADER& coded = m_module.m_bmiIn.bmiHeader;
    const int codedWidth = coded.biWidth;
    const int codedHeight = coded.biHeight;
    if (codedWidth == width && codedHeight == height) return bits;
    const std::size_t inStride = static_cast<std::size_t>(plat::DibStride24(width));
    const std::size_t outStride = static_cast<std::size_t>(plat::DibStride24(codedWidth));
    m_padded.resize(plat::DibImageBytes24(codedWidth, codedHeight));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    // Bottom-up rows: the rows added below the picture come first.
    const int added = codedHeight - height;
    for (int y = 0; y < codedHeight; ++y) {
        const std::uint8_t* in = bits + inStride * static_cast<std::size_t>(std::max(0, y - added));
        std::uint8_t* out = m_padded.data() + outStride * static_cast<std::size_t>(y);
        std::memcpy(out, in, rowBytes);
        for (int x = width; x < codedWidth; ++x) std::memcpy(out + 3 * x, in + rowBytes - 3, 3);
    }
    return m_padded.data();
}

bool CVedioModule::CRecordingEncoder::encodePicture(const std::uint8_t* bits, int width, int height,
                                                    plat::EncodedPicture* out, std::string* why) {
    CVedioModule& v = m_module;
    BITMAPINFOHEADER in = v.m_bmiIn.bmiHeader;
    BITMAPINFOHEADER compressed = v.m_bmiOut.bmiHeader;
    DWORD dwFlags = 0;
    ICCOMPRESS ic{};
    ic.lpbiOutput = &compressed;
    ic.lpOutput = v.m_pCompressed;
    ic.lpbiInput = &in;
    ic.lpInput = const_cast<std::uint8_t*>(Padded(bits, width, height));
    ic.lpdwFlags = &dwFlags;
    ic.lFrameNum = v.m_nFrame;
    const LRESULT r = ICSendMessage(v.m_hicCompress, ICM_COMPRESS, reinterpret_cast<DWORD_PTR>(&ic), sizeof ic);
    if (r != ICERR_OK) {
        *why = "the M263 codec refused a picture (" + std::to_string(r) + ")";
        return false;
    }
    ++v.m_nFrame;
    out->data = v.m_pCompressed;
    out->size = compressed.biSizeImage;
    out->key = (dwFlags & AVIIF_KEYFRAME) != 0;
    return true;
}

void CVedioModule::CRecordingEncoder::endEncoding() { m_module.EndCodecWork(); }
