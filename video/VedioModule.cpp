#include "video/VedioModule.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/codec/Codec.h"
#include "platform/gdi/Gdi.h"
#include "platform/media/MediaFiles.h"

namespace {
constexpr int PREVIEW_WIDTH = 640;
constexpr int PREVIEW_HEIGHT = 480;
constexpr WPARAM PREVIEW_RATE_MS = 25;
// A 24-bit picture of 640 x 480 takes 640 x 480 x 3 = 921600 bytes and fits.
constexpr std::size_t DECODED_BYTES = 1000000;
// The preview covers columns 0 to 639, so this leaves a gap of 5 pixels beside it.
constexpr int DECODED_LEFT = 645;
constexpr int DECODED_TOP = 0;
constexpr DWORD FILE_HEADER_BYTES = 14;
constexpr DWORD INFO_HEADER_BYTES = 40;
constexpr DWORD COLOUR_ENTRIES = 0;

// Stores the low byte first, as the .bmp format wants, whatever the machine's own byte order:
// 0x4D42 becomes 0x42, 0x4D, the letters BM.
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
    Send(WM_CAP_SET_PICTURE_SINK, 0, 0);
    m_recorder.finish();
    EndCodecWork();
    if (m_hicCompress != nullptr) ICClose(m_hicCompress);
    if (m_hicDecompress != nullptr) ICClose(m_hicDecompress);
    m_hicCompress = nullptr;
    m_hicDecompress = nullptr;
    FreeBlocks();
}

// A window that is gone answers 0, which callers take as failure: Create as no driver, SavePicture
// as no picture, FrameCallback as no module.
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
    // Nothing reads the frames' bytes in the hook (a recording takes the
    // shared picture): the window need not make them for every picture.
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

void CVedioModule::OnFrame(LPVIDEOHDR) {}

void CVedioModule::OnPicture(std::shared_ptr<const plat::SourcePicture> picture, DWORD dwTimeCaptured) {
    m_recorder.offer(std::move(picture), dwTimeCaptured);
}

void CVedioModule::OnCameraEnded() { m_recorder.cameraEnded(); }

// The flags make this harmless to repeat and right after a half-finished InitCodec: if only the
// compressor had begun, only the compressor is ended. The destructor, InitCodec and endEncoding
// all count on that.
void CVedioModule::EndCodecWork() {
    if (m_bCompressBegun) ICSendMessage(m_hicCompress, ICM_COMPRESS_END, 0, 0);
    if (m_bDecompressBegun) ICSendMessage(m_hicDecompress, ICM_DECOMPRESS_END, 0, 0);
    m_bCompressBegun = false;
    m_bDecompressBegun = false;
}

void CVedioModule::FreeBlocks() {
    // The members hold locked addresses, not handles, so the handle has to be looked up before the
    // block can be unlocked and freed.
    for (BYTE** pp : {&m_pCompressed, &m_pDecoded}) {
        if (*pp == nullptr) continue;
        HGLOBAL hMem = ::GlobalHandle(*pp);
        ::GlobalUnlock(hMem);
        ::GlobalFree(hMem);
        *pp = nullptr;
    }
}

// GHND asks for movable, zero-filled memory, so the block must be locked to get an address. It
// stays locked until FreeBlocks.
BYTE* CVedioModule::AllocBlock(std::size_t nBytes) {
    HGLOBAL hMem = ::GlobalAlloc(GHND, nBytes);
    if (hMem == nullptr) return nullptr;
    auto* p = static_cast<BYTE*>(::GlobalLock(hMem));
    if (p == nullptr) ::GlobalFree(hMem);
    return p;
}

// Needs both handles open and the picture size already set in m_bmiIn and m_bmiOut. It can be
// called again for a new size, since it first ends the old work and frees the old blocks.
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
    // One test covers both allocations, because the second is not tried when the first fails;
    // FreeBlocks then releases the first if only the second failed.
    if (m_pDecoded == nullptr) {
        FreeBlocks();
        return FALSE;
    }
    m_nFrame = 0;

    if (ICSendMessage(m_hicCompress, ICM_COMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(&m_bmiIn),
                      reinterpret_cast<DWORD_PTR>(&m_bmiOut)) != ICERR_OK)
        return FALSE;
    m_bCompressBegun = true;
    // The formats are swapped here, as decompression leads from the compressed format back to the
    // input one.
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
    // The driver answers with the number of bytes it filled in. Fewer than a whole header,
    // including the 0 of a missing window, falls back to the module's own input format.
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
    // Create made no capture window: no picture comes.
    if (m_hWndParent != nullptr && !::IsWindow(m_hWndCapture)) m_recorder.cameraEnded();
    Send(WM_CAP_SET_PICTURE_SINK, 0, reinterpret_cast<LPARAM>(static_cast<plat::PictureSink*>(&m_feed)));
    return TRUE;
}

void CVedioModule::StopRecording() {
    m_recorder.stop();
    Send(WM_CAP_SET_PICTURE_SINK, 0, 0);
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

CVedioModule::CRecordingEncoder::~CRecordingEncoder() { Close(); }

void CVedioModule::CRecordingEncoder::Close() {
    if (m_bBegun) ICSendMessage(m_hic, ICM_COMPRESS_END, 0, 0);
    m_bBegun = false;
    if (m_hic != nullptr) ICClose(m_hic);
    m_hic = nullptr;
}

// On the recorder's worker thread. The handle is opened here, so that
// FFmpeg's codec libraries load off the UI thread, and closed at the end.
bool CVedioModule::CRecordingEncoder::beginEncoding(int width, int height, plat::StoredPictures* stored,
                                                    std::string* why) {
    Close();
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    const LONG codedWidth = CodedSide(width, M263_MAX_WIDTH);
    const LONG codedHeight = CodedSide(height, M263_MAX_HEIGHT);
    if (codedWidth == 0 || codedHeight == 0) {
        *why = "the M263 codec takes no picture as large as " + size + " (" + std::to_string(M263_MAX_WIDTH) + " x " +
               std::to_string(M263_MAX_HEIGHT) + " at most)";
        return false;
    }
    m_hic = ICOpen(ICTYPE_VIDEO, FOURCC_M263, ICMODE_COMPRESS);
    if (m_hic == nullptr) {
        *why = "the M263 codec cannot be opened";
        return false;
    }
    m_in = BITMAPINFOHEADER{};
    m_in.biSize = sizeof(BITMAPINFOHEADER);
    m_in.biWidth = codedWidth;
    m_in.biHeight = codedHeight;
    m_in.biPlanes = 1;
    m_in.biBitCount = 12;
    m_in.biCompression = FOURCC_I420;
    m_in.biSizeImage = static_cast<DWORD>(I420ImageBytes(codedWidth, codedHeight));
    m_out = m_in;
    m_out.biBitCount = 24;
    m_out.biCompression = FOURCC_M263;
    const LRESULT lSize = ICSendMessage(m_hic, ICM_COMPRESS_GET_SIZE, reinterpret_cast<DWORD_PTR>(&m_in),
                                        reinterpret_cast<DWORD_PTR>(&m_out));
    if (lSize <= 0 || ICSendMessage(m_hic, ICM_COMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(&m_in),
                                    reinterpret_cast<DWORD_PTR>(&m_out)) != ICERR_OK) {
        Close();
        *why =
            "the M263 codec refused " + std::to_string(codedWidth) + " x " + std::to_string(codedHeight) + " pictures";
        return false;
    }
    m_bBegun = true;
    m_compressed.resize(static_cast<std::size_t>(lSize));
    m_nFrame = 0;
    if (codedWidth != width || codedHeight != height) {
        stored->width = codedWidth;
        stored->height = codedHeight;
        stored->why = "the camera's " + size + " pictures padded below and to the right, since the M263 codec " +
                      "takes sizes in steps of " + std::to_string(M263_SIZE_STEP) + " from " +
                      std::to_string(M263_MIN_SIDE) + " x " + std::to_string(M263_MIN_SIDE);
    }
    return true;
}

namespace {
// Where libswscale's vector loops store at full speed.
constexpr std::size_t PLANE_ALIGN = 64;

BYTE* Aligned(std::vector<BYTE>& buffer, std::size_t nBytes) {
    buffer.resize(nBytes + PLANE_ALIGN);
    const auto at = reinterpret_cast<std::uintptr_t>(buffer.data());
    return buffer.data() + (PLANE_ALIGN - at % PLANE_ALIGN) % PLANE_ALIGN;
}
}  // namespace

const BYTE* CVedioModule::CRecordingEncoder::Converted(const plat::SourcePicture& picture) {
    const int width = picture.width(), height = picture.height();
    const int codedWidth = m_in.biWidth, codedHeight = m_in.biHeight;
    const int own[3][2] = {{width, height}, {(width + 1) / 2, (height + 1) / 2}, {(width + 1) / 2, (height + 1) / 2}};
    const int coded[3][2] = {
        {codedWidth, codedHeight}, {codedWidth / 2, codedHeight / 2}, {codedWidth / 2, codedHeight / 2}};
    BYTE* i420 = Aligned(m_i420, I420ImageBytes(codedWidth, codedHeight));
    // The codec's own planes take the conversion where none is padded and
    // their rows have the room it needs, each plane starting aligned (640 x
    // 480); otherwise it goes through planes of the picture's own size.
    bool direct = width == codedWidth && height == codedHeight;
    std::size_t at[3] = {0, 0, 0};
    for (int p = 0; p < 3; ++p) {
        if (p > 0) at[p] = at[p - 1] + static_cast<std::size_t>(coded[p - 1][0]) * coded[p - 1][1];
        direct = direct && plat::Yuv420Room(coded[p][0]) == coded[p][0] && at[p] % PLANE_ALIGN == 0;
    }
    plat::Yuv420Planes planes;
    if (direct) {
        for (int p = 0; p < 3; ++p) {
            planes.data[p] = i420 + at[p];
            planes.pitch[p] = coded[p][0];
        }
        return picture.toYuv420(planes) ? i420 : nullptr;
    }
    std::size_t total = 0;
    for (int p = 0; p < 3; ++p) {
        at[p] = total;
        planes.pitch[p] = plat::Yuv420Room(own[p][0]);
        total += static_cast<std::size_t>(planes.pitch[p]) * own[p][1];
    }
    BYTE* scratch = Aligned(m_planes, total);
    for (int p = 0; p < 3; ++p) planes.data[p] = scratch + at[p];
    if (!picture.toYuv420(planes)) return nullptr;
    BYTE* out = i420;
    for (int p = 0; p < 3; ++p) {
        const int w = own[p][0], h = own[p][1], cw = coded[p][0], ch = coded[p][1];
        for (int y = 0; y < ch; ++y, out += cw) {
            const BYTE* in = planes.data[p] + static_cast<std::size_t>(planes.pitch[p]) * std::min(y, h - 1);
            std::memcpy(out, in, static_cast<std::size_t>(w));
            std::memset(out + w, in[w - 1], static_cast<std::size_t>(cw - w));
        }
    }
    return i420;
}

bool CVedioModule::CRecordingEncoder::encodePicture(const plat::SourcePicture& picture, plat::EncodedPicture* out,
                                                    std::string* why) {
    const BYTE* i420 = Converted(picture);
    if (i420 == nullptr) {
        *why = "a picture could not be converted for the M263 codec";
        return false;
    }
    BITMAPINFOHEADER in = m_in;
    BITMAPINFOHEADER compressed = m_out;
    DWORD dwFlags = 0;
    ICCOMPRESS ic{};
    ic.lpbiOutput = &compressed;
    ic.lpOutput = m_compressed.data();
    ic.lpbiInput = &in;
    ic.lpInput = const_cast<BYTE*>(i420);
    ic.lpdwFlags = &dwFlags;
    ic.lFrameNum = m_nFrame;
    const LRESULT r = ICSendMessage(m_hic, ICM_COMPRESS, reinterpret_cast<DWORD_PTR>(&ic), sizeof ic);
    if (r != ICERR_OK) {
        *why = "the M263 codec refused a picture (" + std::to_string(r) + ")";
        return false;
    }
    ++m_nFrame;
    out->data = m_compressed.data();
    out->size = compressed.biSizeImage;
    out->key = (dwFlags & AVIIF_KEYFRAME) != 0;
    return true;
}

void CVedioModule::CRecordingEncoder::endEncoding() { Close(); }
