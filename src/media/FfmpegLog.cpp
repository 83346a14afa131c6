#include "media/FfmpegLog.h"

#include "media/MediaLogging.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <mutex>
#include <string>

namespace tavelo::ffmpeg {

namespace {

// FFmpeg logs from its own threads and hands a line over in pieces: each thread gathers its own.
thread_local std::string pendingLine;
thread_local int printPrefix = 1;

void logLine(int level, const std::string& line)
{
    if (line.empty()) return;
    const QString text = QString::fromUtf8(line);
    if (level > AV_LOG_INFO)
        qCDebug(lcMedia).noquote() << "FFmpeg:" << text;
    else if (level > AV_LOG_WARNING)
        qCInfo(lcMedia).noquote() << "FFmpeg:" << text;
    else if (level > AV_LOG_ERROR)
        qCInfo(lcMedia).noquote() << "FFmpeg warning:" << text;
    else
        qCInfo(lcMedia).noquote() << "FFmpeg error:" << text;
}

void toMediaCategory(void* context, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_DEBUG) return;
    const bool wanted = level > AV_LOG_INFO ? lcMedia().isDebugEnabled() : lcMedia().isInfoEnabled();
    if (!wanted) return;
    // As long as FFmpeg's own printer allows a line.
    char piece[1024];
    if (av_log_format_line2(context, level, format, arguments, piece, sizeof piece, &printPrefix) < 0) return;
    pendingLine += piece;
    std::size_t end;
    while ((end = pendingLine.find('\n')) != std::string::npos) {
        logLine(level, pendingLine.substr(0, end));
        pendingLine.erase(0, end + 1);
    }
}

} // namespace

void sendLogToMediaCategory()
{
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(&toMediaCategory); });
}

} // namespace tavelo::ffmpeg
