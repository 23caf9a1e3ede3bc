// "M263" on libavcodec and libswscale: what it serves and what not is in
// M263Codec.h.
#include "platform/codec/M263Codec.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/ffmpeg/FrameToDib.h"
#include "platform/tell/Tell.h"

namespace plat {

namespace {

using ffmpeg::CodecContextPtr;
using ffmpeg::FramePtr;
using ffmpeg::PacketPtr;
using ffmpeg::ScalerPtr;

// libswscale's default for the ffmpeg tool; both sides of a comparison use it.
constexpr int kScaleFlags = SWS_BICUBIC;

// libavcodec's H.263 encoder reserves this much for one frame and never
// writes beyond it: 3000 bytes of a worst-case macroblock plus 100 of slack,
// and 10000 for the picture and slice headers.
std::size_t maxFrameBytes(LONG width, LONG height) {
    const std::size_t mbs = static_cast<std::size_t>((width + 15) / 16) * static_cast<std::size_t>((height + 15) / 16);
    return mbs * (3000 + 100) + 10000;
}

LRESULT checkSize(LONG width, LONG height) {
    if (width < M263_MIN_SIDE || height < M263_MIN_SIDE || width > M263_MAX_WIDTH || height > M263_MAX_HEIGHT ||
        width % M263_SIZE_STEP != 0 || height % M263_SIZE_STEP != 0)
        return ICERR_BADIMAGESIZE;
    return ICERR_OK;
}

// biSizeImage of a picture record is never used: sizes follow from width,
// height and bit depth alone.
// The encoder's input is an I420 picture too.
bool isI420(const BITMAPINFOHEADER* b) { return foldFourcc(b->biCompression) == foldFourcc(FOURCC_I420); }

LRESULT checkPicture(const BITMAPINFOHEADER* b, bool i420Taken) {
    if (!b) return ICERR_BADPARAM;
    if (i420Taken && b->biSize >= sizeof(BITMAPINFOHEADER) && b->biPlanes == 1 && isI420(b)) {
        if (b->biBitCount != 12) return ICERR_BADBITDEPTH;
        return checkSize(b->biWidth, b->biHeight < 0 ? -b->biHeight : b->biHeight);
    }
    if (b->biSize < sizeof(BITMAPINFOHEADER) || b->biPlanes != 1 || b->biCompression != BI_RGB) return ICERR_BADFORMAT;
    if (b->biBitCount != 24) return ICERR_BADBITDEPTH;
    if (b->biHeight <= 0) return ICERR_BADFORMAT;
    return checkSize(b->biWidth, b->biHeight);
}

LRESULT checkCompressed(const BITMAPINFOHEADER* b) {
    if (!b) return ICERR_BADPARAM;
    if (b->biSize < sizeof(BITMAPINFOHEADER) || foldFourcc(b->biCompression) != foldFourcc(FOURCC_M263))
        return ICERR_BADFORMAT;
    return checkSize(b->biWidth, b->biHeight);
}

LRESULT checkPair(const BITMAPINFOHEADER* picture, const BITMAPINFOHEADER* compressed, bool i420Taken = false) {
    if (LRESULT r = checkPicture(picture, i420Taken); r != ICERR_OK) return r;
    if (LRESULT r = checkCompressed(compressed); r != ICERR_OK) return r;
    // The codec does not scale.
    const LONG height = picture->biHeight < 0 ? -picture->biHeight : picture->biHeight;
    if (picture->biWidth != compressed->biWidth || height != compressed->biHeight) return ICERR_BADFORMAT;
    return ICERR_OK;
}

const BITMAPINFOHEADER* header(DWORD_PTR address) { return reinterpret_cast<const BITMAPINFOHEADER*>(address); }

}  // namespace

struct M263Codec::Session {
    LONG width = 0;
    LONG height = 0;
    CodecContextPtr context;
    FramePtr frame;
    PacketPtr packet;
    ScalerPtr scaler;            // the encoder's, from the caller's 24-bit picture
    bool i420 = false;           // the encoder's pictures are I420
    ffmpeg::Conversion decoded;  // the decoder's, into the caller's picture
    std::int64_t nextPts = 0;

    // What both directions need before their own settings: the picture size,
    // the codec's context, a frame and a packet. A codec missing from the
    // libavcodec build is ICERR_UNSUPPORTED, a failed allocation ICERR_MEMORY.
    LRESULT prepare(const AVCodec* codec, LONG w, LONG h) {
        width = w;
        height = h;
        if (!codec) return ICERR_UNSUPPORTED;
        const ffmpeg::Api& av = ffmpeg::Loaded();
        context.reset(av.avcodec_alloc_context3(codec));
        frame.reset(av.av_frame_alloc());
        packet.reset(av.av_packet_alloc());
        if (!context || !frame || !packet) return ICERR_MEMORY;
        context->width = width;
        context->height = height;
        context->thread_count = M263_THREADS;
        return ICERR_OK;
    }
};

// The codec's libraries are loaded by its first open, on the thread that
// opens it; until then nothing is known against it.
bool M263Codec::available(CodecMode mode, std::string* why) {
    std::lock_guard<std::mutex> g(s_lock);
    if (s_missing.empty()) return true;
    if (why) *why = s_missing;
    return false;
}

std::unique_ptr<CodecDriver> M263Codec::make(CodecMode mode) {
    std::string error;
    const ffmpeg::Api* av = ffmpeg::Load(ffmpeg::Use::Codec, &error);
    if (av) {
        const bool found = mode == CodecMode::Compress ? av->avcodec_find_encoder(AV_CODEC_ID_H263P) != nullptr
                                                       : av->avcodec_find_decoder(AV_CODEC_ID_H263) != nullptr;
        if (found) return std::make_unique<M263Codec>(mode);
        error = mode == CodecMode::Compress ? "libavcodec has no h263p encoder" : "libavcodec has no H.263 decoder";
    }
    std::lock_guard<std::mutex> g(s_lock);
    // One line per reason: every later open fails the same way.
    if (s_missing.find(error) == std::string::npos) {
        Tell(Part::codec(), Severity::Error, "codec M263: " + error);
        s_missing += s_missing.empty() ? error : "; " + error;
    }
    return nullptr;
}

M263Codec::M263Codec(CodecMode mode) : m_mode(mode) {}

M263Codec::~M263Codec() = default;

LRESULT M263Codec::message(UINT msg, DWORD_PTR first, DWORD_PTR second) {
    const bool compressor = m_mode == CodecMode::Compress;
    switch (msg) {
        case ICM_COMPRESS_GET_SIZE: {
            if (!compressor) return ICERR_UNSUPPORTED;
            if (LRESULT r = checkPair(header(first), header(second), true); r != ICERR_OK) return r;
            return static_cast<LRESULT>(maxFrameBytes(header(second)->biWidth, header(second)->biHeight));
        }
        case ICM_COMPRESS_QUERY: return compressor ? checkPair(header(first), header(second), true) : ICERR_UNSUPPORTED;
        case ICM_COMPRESS_BEGIN: return compressor ? beginCompress(header(first), header(second)) : ICERR_UNSUPPORTED;
        case ICM_COMPRESS:
            if (!compressor) return ICERR_UNSUPPORTED;
            if (!first || second < sizeof(ICCOMPRESS)) return ICERR_BADPARAM;
            return compress(*reinterpret_cast<const ICCOMPRESS*>(first));
        case ICM_COMPRESS_END:
            if (!compressor) return ICERR_UNSUPPORTED;
            m_session.reset();
            return ICERR_OK;
        case ICM_DECOMPRESS_QUERY: return compressor ? ICERR_UNSUPPORTED : checkPair(header(second), header(first));
        case ICM_DECOMPRESS_BEGIN:
            return compressor ? ICERR_UNSUPPORTED : beginDecompress(header(first), header(second));
        case ICM_DECOMPRESS:
            if (compressor) return ICERR_UNSUPPORTED;
            if (!first || second < sizeof(ICDECOMPRESS)) return ICERR_BADPARAM;
            return decompress(*reinterpret_cast<const ICDECOMPRESS*>(first));
        case ICM_DECOMPRESS_END:
            if (compressor) return ICERR_UNSUPPORTED;
            m_session.reset();
            return ICERR_OK;
        default: return ICERR_UNSUPPORTED;
    }
}

LRESULT M263Codec::beginCompress(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
    if (LRESULT r = checkPair(in, out, true); r != ICERR_OK) return r;
    // A repeated BEGIN starts a fresh stream, beginning with a key frame.
    m_session.reset();
    auto s = std::make_unique<Session>();
    const ffmpeg::Api& av = ffmpeg::Loaded();
    const AVCodec* codec = av.avcodec_find_encoder(AV_CODEC_ID_H263P);
    if (LRESULT r = s->prepare(codec, out->biWidth, out->biHeight); r != ICERR_OK) return r;
    s->i420 = isI420(in);

    AVCodecContext* c = s->context.get();
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, M263_FRAMES_PER_SECOND};
    c->framerate = AVRational{M263_FRAMES_PER_SECOND, 1};
    c->gop_size = M263_KEY_INTERVAL;
    c->max_b_frames = 0;
    c->flags |= AV_CODEC_FLAG_QSCALE;
    // Advanced intra coding, and with it the modified quantiser whose wider
    // coefficient range spares sharp edges the clipping of plain H.263.
    c->flags |= AV_CODEC_FLAG_AC_PRED;
    c->global_quality = FF_QP2LAMBDA * M263_QUANTISER;
    if (av.avcodec_open2(c, codec, nullptr) < 0) return ICERR_INTERNAL;

    AVFrame* f = s->frame.get();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = s->width;
    f->height = s->height;
    if (av.av_frame_get_buffer(f, 0) < 0) return ICERR_MEMORY;
    if (!s->i420) {
        s->scaler.reset(av.sws_getContext(s->width, s->height, AV_PIX_FMT_BGR24, s->width, s->height,
                                          AV_PIX_FMT_YUV420P, kScaleFlags, nullptr, nullptr, nullptr));
        if (!s->scaler) return ICERR_MEMORY;
    }
    m_session = std::move(s);
    return ICERR_OK;
}

LRESULT M263Codec::beginDecompress(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) {
    if (LRESULT r = checkPair(out, in); r != ICERR_OK) return r;
    m_session.reset();
    auto s = std::make_unique<Session>();
    const ffmpeg::Api& av = ffmpeg::Loaded();
    const AVCodec* codec = av.avcodec_find_decoder(AV_CODEC_ID_H263);
    if (LRESULT r = s->prepare(codec, out->biWidth, out->biHeight); r != ICERR_OK) return r;
    AVCodecContext* c = s->context.get();
    // Every frame comes out of the call that brought it in.
    c->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (av.avcodec_open2(c, codec, nullptr) < 0) return ICERR_INTERNAL;
    m_session = std::move(s);
    return ICERR_OK;
}

LRESULT M263Codec::compress(const ICCOMPRESS& ic) {
    if (!m_session) return ICERR_ERROR;
    if (!ic.lpInput || !ic.lpOutput) return ICERR_BADPARAM;
    if (LRESULT r = checkPair(ic.lpbiInput, ic.lpbiOutput, true); r != ICERR_OK) return r;
    Session& s = *m_session;
    if (ic.lpbiOutput->biWidth != s.width || ic.lpbiOutput->biHeight != s.height || isI420(ic.lpbiInput) != s.i420)
        return ICERR_BADFORMAT;

    const ffmpeg::Api& av = ffmpeg::Loaded();
    AVFrame* f = s.frame.get();
    // The encoder may still hold the previous picture.
    if (av.av_frame_make_writable(f) < 0) return ICERR_MEMORY;
    if (s.i420) {
        const auto* in = static_cast<const std::uint8_t*>(ic.lpInput);
        for (int p = 0; p < 3; ++p) {
            const int w = p == 0 ? s.width : s.width / 2, h = p == 0 ? s.height : s.height / 2;
            for (int y = 0; y < h; ++y, in += w)
                std::memcpy(f->data[p] + static_cast<std::ptrdiff_t>(y) * f->linesize[p], in,
                            static_cast<std::size_t>(w));
        }
    } else {
        const std::size_t stride = static_cast<std::size_t>(DibStride24(s.width));
        // Bottom-up rows: start at the last stored row and walk backwards.
        const std::uint8_t* src[1] = {static_cast<const std::uint8_t*>(ic.lpInput) + stride * (s.height - 1)};
        const int srcStride[1] = {-static_cast<int>(stride)};
        av.sws_scale(s.scaler.get(), src, srcStride, 0, s.height, f->data, f->linesize);
    }
    f->pts = s.nextPts++;
    // With a fixed quantiser the encoder takes each picture's own quality;
    // left at 0 it would fall to the finest quantiser and twice the bytes.
    f->quality = s.context->global_quality;
    f->pict_type = (ic.dwFlags & ICCOMPRESS_KEYFRAME) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;

    if (av.avcodec_send_frame(s.context.get(), f) < 0) return ICERR_INTERNAL;
    AVPacket* p = s.packet.get();
    // Without B-frames the encoder answers every picture at once.
    if (av.avcodec_receive_packet(s.context.get(), p) < 0) return ICERR_INTERNAL;
    const std::size_t size = static_cast<std::size_t>(p->size);
    const bool key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    if (size > maxFrameBytes(s.width, s.height)) {
        av.av_packet_unref(p);
        return ICERR_INTERNAL;
    }
    std::memcpy(ic.lpOutput, p->data, size);
    av.av_packet_unref(p);
    ic.lpbiOutput->biSizeImage = static_cast<DWORD>(size);
    if (ic.lpdwFlags) *ic.lpdwFlags = key ? AVIIF_KEYFRAME : 0;
    return ICERR_OK;
}

LRESULT M263Codec::decompress(const ICDECOMPRESS& id) {
    if (!m_session) return ICERR_ERROR;
    if (!id.lpOutput) return ICERR_BADPARAM;
    if (LRESULT r = checkPair(id.lpbiOutput, id.lpbiInput); r != ICERR_OK) return r;
    Session& s = *m_session;
    if (id.lpbiOutput->biWidth != s.width || id.lpbiOutput->biHeight != s.height) return ICERR_BADFORMAT;
    const DWORD size = id.lpbiInput->biSizeImage;
    if ((id.dwFlags & ICDECOMPRESS_NULLFRAME) || size == 0) return ICERR_OK;
    if (!id.lpInput) return ICERR_BADPARAM;

    const ffmpeg::Api& av = ffmpeg::Loaded();
    AVPacket* p = s.packet.get();
    // av_new_packet adds the zeroed padding the bitstream reader may read into.
    if (size > static_cast<DWORD>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) ||
        av.av_new_packet(p, static_cast<int>(size)) < 0)
        return ICERR_MEMORY;
    std::memcpy(p->data, id.lpInput, size);
    const int sent = av.avcodec_send_packet(s.context.get(), p);
    av.av_packet_unref(p);
    if (sent < 0) return ICERR_BADFORMAT;

    AVFrame* f = s.frame.get();
    if (av.avcodec_receive_frame(s.context.get(), f) < 0) return ICERR_BADFORMAT;
    // A stream of another picture size must not overrun the caller's picture.
    const bool sameSize = f->width == s.width && f->height == s.height;
    const bool converted = sameSize && ffmpeg::FrameToDib(*f, s.width, s.height, kScaleFlags, &s.decoded,
                                                          static_cast<std::uint8_t*>(id.lpOutput));
    av.av_frame_unref(f);
    if (!sameSize) return ICERR_BADFORMAT;
    return converted ? ICERR_OK : ICERR_MEMORY;
}

}  // namespace plat
