/* A libavutil too old for the program: the version call alone, telling
 * the major version the headers have and minor version 0. The end-to-end
 * test of FFmpeg's loading puts it first on the library path. */
#include <libavutil/version.h>

unsigned avutil_version(void) { return AV_VERSION_INT(LIBAVUTIL_VERSION_MAJOR, 0, 100); }
