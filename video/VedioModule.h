// The video module: the capture window in the main dialog's top-left corner,
// connected to capture driver 0, and its live preview with a per-frame hook;
// the set-up of a compress/decompress pipeline on two codec handles, the
// drawing of a decoded frame beside the preview, and BMP snapshots of frames.
#pragma once

#include "framework/Afx.h"
#include "platform/capture/Capture.h"
#include "platform/media/Media.h"

class CVedioModule {
public:
    CVedioModule();
    // Ends the codec work InitCodec began, closes the codec handles the
    // module holds (whoever opened them hands them over by assigning them)
    // and frees both blocks.
    virtual ~CVedioModule();

    // 2 ready, 1 no capture window, 0 driver connection or preview rate
    // refused. The parent is recorded whatever the result.
    int Create(HWND hWndParent);
    // true when the driver accepted 640 x 480.
    BOOL SetFormat();
    // Also gives a driver connected since Create (a camera chosen later)
    // the set-up Create gives one connected at once.
    void StartPreview();
    void StopPreview();
    // The capture window's frame callback; finds its module through the
    // window's user data.
    static LRESULT FrameCallback(HWND hWnd, LPVIDEOHDR lpVHdr);
    void OnFrame(LPVIDEOHDR lpVHdr);

    // Takes the two working blocks and begins compression and decompression
    // on m_hicCompress / m_hicDecompress. FALSE with nothing touched when a
    // handle is null; FALSE with no block kept when the compressor gives no
    // positive frame size or a block cannot be had; FALSE with the blocks
    // kept when a begin is refused. Work an earlier call began is ended and
    // its blocks given back first.
    BOOL InitCodec();
    // Draws the decoded-frame block as an m_bmiIn picture; nothing before
    // InitCodec took the block.
    void ShowDecoded();
    // Stretches the whole picture onto the 640 x 480 area at (645, 0) of the
    // parent's client area; nothing before Create recorded a parent.
    void Draw(const BITMAPINFO* lpbi, const void* lpBits);
    // Writes the frame's buffer as a BMP file whose header states the
    // capture window's current format (m_bmiIn without a capture window).
    // A file that cannot be opened throws CFileException to the caller and
    // writes nothing. FALSE when a write or the close fails (bytes written
    // stay), and, with nothing written, for a null header, null data with a
    // non-zero length, or a length whose file size does not fit 32 bits.
    BOOL SaveBitmap(LPCTSTR lpszPath, const VIDEOHDR* lpVHdr);
    // The same into a file open for writing, which is closed whatever the
    // answer.
    virtual BOOL SaveBitmap(CFile& file, const VIDEOHDR* lpVHdr);

    // Writes the picture on screen through SaveBitmap into a new file of
    // the user's pictures folder, through the descriptor its exclusive
    // create returned, and tells the operator the file's name or why there
    // is none (no picture yet, a folder that cannot be written, a failed
    // write, the name taken by something else meanwhile: the file made is
    // removed while its name is its own). TRUE when saved.
    BOOL SavePicture();
    // Records every previewed frame, encoded with the "M263" codec through
    // InitCodec and ICM_COMPRESS on the recorder's worker thread (which
    // opens the codec handles on first use), into a new file of the user's
    // videos folder; frames of a size the codec does not take are padded to
    // one it takes, and the recording's line says so. FALSE when a
    // recording runs already.
    BOOL StartRecording();
    // Asks the recording to end; the file is finished on the worker.
    void StopRecording();
    // From StartRecording until the file is finished (also when it ended
    // on its own: the camera ended, a write failed).
    BOOL IsRecording() const;
    // The running or last recording's frames written and dropped so far.
    plat::RecordingFigures RecordedSoFar() const;

    HWND m_hWndCapture;
    HWND m_hWndParent;
    BYTE* m_pCompressed;
    BYTE* m_pDecoded;
    BITMAPINFO m_bmiIn;
    BITMAPINFO m_bmiOut;
    LONG m_nFrame;
    HIC m_hicCompress;
    HIC m_hicDecompress;

private:
    // The recorder's encoder: the module's codec on the worker thread. A
    // picture of a size the codec does not take is padded below and to the
    // right to the nearest it takes, repeating its edge.
    class CRecordingEncoder : public plat::PictureEncoder {
    public:
        explicit CRecordingEncoder(CVedioModule& module) : m_module(module) {}
        bool beginEncoding(int width, int height, plat::StoredPictures* stored, std::string* why) override;
        bool encodePicture(const std::uint8_t* bits, int width, int height, plat::EncodedPicture* out,
                           std::string* why) override;
        void endEncoding() override;

    private:
        const std::uint8_t* Padded(const std::uint8_t* bits, int width, int height);

        CVedioModule& m_module;
        std::vector<std::uint8_t> m_padded;
    };

    // The preview rate, the format, the module's address and no bytes
    // until a recording wants them: FALSE when the rate is refused (no
    // driver connected).
    BOOL SetUpDriver();
    bool m_bDriverSetUp = false;

    void EndCodecWork();
    void FreeBlocks();
    static BYTE* AllocBlock(std::size_t nBytes);
    BITMAPINFOHEADER PictureFormat() const;

    bool m_bCompressBegun = false;
    bool m_bDecompressBegun = false;

    CRecordingEncoder m_encoder{*this};
    // Finished first thing in the destructor, while the codec is there.
    plat::Recorder m_recorder;

    // A message to a capture window only while it is one; 0 otherwise.
    static LRESULT GuardedSend(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const;
};
