// The installable-codec manager: codecs are opened by type and handler and
// driven by messages, one picture at a time. One codec is installed: "M263",
// H.263+ between 24-bit BI_RGB pictures and its compressed frames (it also
// compresses I420 pictures).
//
// The codecs are installed by plat::Start and removed by plat::Stop; before
// and after, ICOpen answers null. Every call may come from any thread: the
// handle table is guarded, and the messages to one handle are served one at
// a time. A handle that was never made or is already closed answers
// ICERR_BADHANDLE and has no effect. FFmpeg (libavcodec, libswscale) is
// loaded by the first ICOpen of "M263", on the calling thread.
#pragma once

#include <cstddef>
#include <string>

#include "platform/base/GdiTypes.h"
#include "platform/base/WinTypes.h"

constexpr FOURCC ICTYPE_VIDEO = mmioFOURCC('v', 'i', 'd', 'c');
constexpr FOURCC FOURCC_M263 = mmioFOURCC('M', '2', '6', '3');
// A picture of 12-bit planar 4:2:0 (biCompression, biBitCount 12): the Y
// rows, biWidth bytes each, then the U and then the V rows at half the width
// and height; the top row first, whatever the height's sign.
constexpr FOURCC FOURCC_I420 = mmioFOURCC('I', '4', '2', '0');
constexpr std::size_t I420ImageBytes(LONG width, LONG height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3 / 2;
}

// The fixed settings of "M263", chosen for live video: a fixed quantiser
// (steady quality, no rate control that lags behind the picture), one key
// frame a second at the 25 ms preview's 40 frames a second (a decoder that
// starts late or loses a frame recovers within a second), no B-frames
// (nothing waits for a later picture), advanced intra coding with the
// modified quantiser (sharp edges keep their strength), one thread (a
// 640 x 480 frame takes a few milliseconds; the other cores stay free for
// capture and drawing).
constexpr int M263_QUANTISER = 4;
constexpr int M263_FRAMES_PER_SECOND = 40;
constexpr int M263_KEY_INTERVAL = 40;
constexpr int M263_THREADS = 1;
// The picture sizes "M263" takes (H.263+ custom picture sizes): width and
// height multiples of M263_SIZE_STEP, from M263_MIN_SIDE up to
// M263_MAX_WIDTH x M263_MAX_HEIGHT; below one macroblock nothing is worth
// sending.
constexpr LONG M263_SIZE_STEP = 4;
constexpr LONG M263_MIN_SIDE = 16;
constexpr LONG M263_MAX_WIDTH = 2048;
constexpr LONG M263_MAX_HEIGHT = 1152;

// Modes of ICOpen. The fast variants are served as the plain ones.
constexpr UINT ICMODE_COMPRESS = 1;
constexpr UINT ICMODE_DECOMPRESS = 2;
constexpr UINT ICMODE_FASTDECOMPRESS = 3;
constexpr UINT ICMODE_FASTCOMPRESS = 5;

// Answers: ICERR_OK, or a negative error code.
constexpr LRESULT ICERR_OK = 0;
constexpr LRESULT ICERR_UNSUPPORTED = -1;
constexpr LRESULT ICERR_BADFORMAT = -2;
constexpr LRESULT ICERR_MEMORY = -3;
constexpr LRESULT ICERR_INTERNAL = -4;
constexpr LRESULT ICERR_BADFLAGS = -5;
constexpr LRESULT ICERR_BADPARAM = -6;
constexpr LRESULT ICERR_BADSIZE = -7;
constexpr LRESULT ICERR_BADHANDLE = -8;
constexpr LRESULT ICERR_ERROR = -100;
constexpr LRESULT ICERR_BADBITDEPTH = -200;
constexpr LRESULT ICERR_BADIMAGESIZE = -201;

constexpr UINT DRV_USER = 0x4000;
constexpr UINT ICM_USER = DRV_USER;
// For all six compress/decompress set-up messages the first argument is the
// address of the source format (BITMAPINFO or BITMAPINFOHEADER), the second
// that of the destination format.
constexpr UINT ICM_COMPRESS_GET_SIZE = ICM_USER + 5;  // answer: largest frame in bytes
constexpr UINT ICM_COMPRESS_QUERY = ICM_USER + 6;
constexpr UINT ICM_COMPRESS_BEGIN = ICM_USER + 7;
constexpr UINT ICM_COMPRESS = ICM_USER + 8;      // first: ICCOMPRESS*, second: its size
constexpr UINT ICM_COMPRESS_END = ICM_USER + 9;  // no arguments
constexpr UINT ICM_DECOMPRESS_QUERY = ICM_USER + 11;
constexpr UINT ICM_DECOMPRESS_BEGIN = ICM_USER + 12;
constexpr UINT ICM_DECOMPRESS = ICM_USER + 13;      // first: ICDECOMPRESS*, second: its size
constexpr UINT ICM_DECOMPRESS_END = ICM_USER + 14;  // no arguments

// ICCOMPRESS::dwFlags: make this frame a key frame.
constexpr DWORD ICCOMPRESS_KEYFRAME = 0x00000001;
// *ICCOMPRESS::lpdwFlags on return: the frame is a key frame.
constexpr DWORD AVIIF_KEYFRAME = 0x00000010;
// ICDECOMPRESS::dwFlags: the frame carries no data; the picture stays as it is.
constexpr DWORD ICDECOMPRESS_NULLFRAME = 0x10000000;

// One frame to compress. lpInput holds a picture as lpbiInput describes it
// (24-bit BI_RGB, positive height: rows bottom-up, each padded to 4 bytes;
// or I420, in the format BEGIN was given);
// lpOutput has room for at least the ICM_COMPRESS_GET_SIZE answer. On
// ICERR_OK the frame's size is in lpbiOutput->biSizeImage and, when
// lpdwFlags is set, *lpdwFlags says AVIIF_KEYFRAME or 0.
struct ICCOMPRESS {
    DWORD dwFlags;
    BITMAPINFOHEADER* lpbiOutput;
    LPVOID lpOutput;
    BITMAPINFOHEADER* lpbiInput;
    LPVOID lpInput;
    DWORD* lpckid;               // not used
    DWORD* lpdwFlags;            // may be null
    LONG lFrameNum;              // not used: frames are taken in the order given
    DWORD dwFrameSize;           // not used: the rate is fixed by the codec's settings
    DWORD dwQuality;             // not used, for the same reason
    BITMAPINFOHEADER* lpbiPrev;  // not used: the codec keeps its own reference
    LPVOID lpPrev;               // not used
};

// One frame to decompress. lpInput holds lpbiInput->biSizeImage bytes of one
// compressed frame; lpOutput receives the whole picture as lpbiOutput
// describes it (24-bit BI_RGB, bottom-up, rows padded to 4 bytes). Only the
// picture size agreed at BEGIN is written; a frame of another size is refused.
struct ICDECOMPRESS {
    DWORD dwFlags;
    BITMAPINFOHEADER* lpbiInput;
    LPVOID lpInput;
    BITMAPINFOHEADER* lpbiOutput;
    LPVOID lpOutput;
    DWORD ckid;  // not used
};

// Opens the codec of that type and handler (four-character codes compared
// without regard to case) for compressing or decompressing. Null when no
// installed codec matches, or the mode is not one of the four above, or the
// codec's FFmpeg libraries cannot be loaded or lack what it needs (one line
// on standard error says so, once for each reason).
HIC ICOpen(FOURCC fccType, FOURCC fccHandler, UINT mode);

// Sends one message to the codec and returns its answer. Messages the codec
// does not know answer ICERR_UNSUPPORTED; the compress messages on a
// decompressor (and the other way round) likewise. BEGIN checks both formats
// and answers an error for one it cannot do (size, bit depth, compression);
// a repeated BEGIN starts afresh. COMPRESS / DECOMPRESS before BEGIN answer
// ICERR_ERROR. END after no BEGIN answers ICERR_OK. Records passed by
// address are only read or written during the call.
LRESULT ICSendMessage(HIC hic, UINT msg, DWORD_PTR first, DWORD_PTR second);

// Ends any begun work and frees the handle: ICERR_OK, or ICERR_BADHANDLE.
LRESULT ICClose(HIC hic);

namespace plat {

// The codec service's part of plat::Start and plat::Stop (UI thread).
// InstallCodecs loads no library: false, with the reason, only once an
// earlier open found libavcodec missing or lacking the encoder or decoder
// "M263" needs. RemoveCodecs closes every handle still open,
// ending its work, and uninstalls the codecs.
bool InstallCodecs(std::string* error);
void RemoveCodecs();

}  // namespace plat
