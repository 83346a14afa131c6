#include "project/RecordingMeta.h"

#include "project/JsonFields.h"

#include <QBuffer>
#include <QIODevice>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavelo {

using namespace jsonfields;

namespace {

// The longest scalar value (a goal, an address) the summary reads; anything longer is not a file
// the recorder or the auto demo writes.
constexpr std::size_t kMaxScalarBytes = 4 * 1024 * 1024;

// Where four kinds of byte sit in 64 bytes of text, one bit per byte.
struct BlockMasks {
    std::uint64_t quote = 0;
    std::uint64_t backslash = 0;
    std::uint64_t open = 0;
    std::uint64_t close = 0;
};

BlockMasks classify(const char* bytes, char openChar, char closeChar)
{
    BlockMasks masks;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i open = _mm_set1_epi8(openChar);
    const __m128i close = _mm_set1_epi8(closeChar);
    for (int part = 0; part < 4; ++part) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const auto bits = [&](__m128i wanted) {
            return std::uint64_t(std::uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted))))
                << (16 * part);
        };
        masks.quote |= bits(quote);
        masks.backslash |= bits(backslash);
        masks.open |= bits(open);
        masks.close |= bits(close);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t(1) << i;
        masks.quote |= bytes[i] == '"' ? bit : 0;
        masks.backslash |= bytes[i] == '\\' ? bit : 0;
        masks.open |= bytes[i] == openChar ? bit : 0;
        masks.close |= bytes[i] == closeChar ? bit : 0;
    }
#endif
    return masks;
}

// Bit i set when an odd number of the bits 0…i are set: with no escapes, the bytes inside texts.
std::uint64_t prefixXor(std::uint64_t bits)
{
    for (int shift = 1; shift < 64; shift *= 2)
        bits ^= bits << shift;
    return bits;
}

// Reads a JSON text from a device in fixed chunks, so a file of any size costs one chunk of memory.
// Nested values are stepped over by counting brackets outside strings: they are not checked, only
// their end is found.
class JsonStream {
public:
    JsonStream(QIODevice& device, qsizetype chunkSize)
        : device_(device)
        , buffer_(chunkSize, Qt::Uninitialized)
    {
    }

    // The next byte without taking it; −1 at the end.
    int peek()
    {
        if (pos_ == size_ && !refill()) return -1;
        return static_cast<unsigned char>(buffer_[pos_]);
    }
    int get()
    {
        const int c = peek();
        if (c >= 0) ++pos_;
        return c;
    }
    void skipSpace()
    {
        for (int c = peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = peek())
            ++pos_;
    }
    void expect(char wanted, const char* what)
    {
        skipSpace();
        if (get() != wanted) throw FieldError(std::string("meta.json is not a JSON object (") + what + ")");
    }

    // A string whose opening quote was taken, up to and including its closing quote; its raw bytes
    // (escapes as written) are appended to `into` when given.
    void takeString(std::string* into)
    {
        bool escaped = false;
        for (;;) {
            if (pos_ == size_ && !refill()) throw FieldError("meta.json ends inside a text");
            const char* from = buffer_.constData() + pos_;
            const char* end = buffer_.constData() + size_;
            const char* at = from;
            if (escaped) {
                ++at; // the escaped character itself
                escaped = false;
            }
            // Jump from backslash to quote; a quote is the end unless a backslash escapes it.
            const char* hit = nullptr;
            while (at < end) {
                if (!hit || hit < at)
                    hit = static_cast<const char*>(std::memchr(at, '"', static_cast<size_t>(end - at)));
                const char* slash = static_cast<const char*>(
                    std::memchr(at, '\\', static_cast<size_t>((hit ? hit : end) - at)));
                if (slash) {
                    if (slash + 1 == end) {
                        escaped = true;
                        at = end;
                        break;
                    }
                    at = slash + 2;
                    continue;
                }
                if (!hit) {
                    at = end;
                    break;
                }
                if (into) append(into, from, hit + 1);
                pos_ += hit + 1 - from;
                return;
            }
            if (into) append(into, from, end);
            pos_ = size_;
        }
    }

    // A nested value (array or object) whose opening bracket is next: its own kind of bracket is
    // counted outside texts until they balance. 64 bytes are looked at together where they hold no
    // backslash, which is all of a list of pointer samples. A value nested deeper than `maxDepth`
    // in its own kind of bracket is refused, as the full reader refuses it (one that alternates the
    // two kinds may pass here at up to twice that depth; the full reader refuses it on opening).
    void skipNested(int maxDepth)
    {
        const char openChar = char(peek());
        const char closeChar = openChar == '[' ? ']' : '}';
        const auto tooDeep = [] { throw FieldError("meta.json nests deeper than any project file"); };
        int depth = 0;
        bool inText = false;
        bool escaped = false;
        for (;;) {
            if (pos_ == size_ && !refill()) throw FieldError("meta.json ends inside a list");
            const char* data = buffer_.constData();
            qsizetype at = pos_;
            while (at < size_) {
                qsizetype blockEnd = size_;
                if (size_ - at >= 64) {
                    const BlockMasks masks = classify(data + at, openChar, closeChar);
                    if (masks.backslash == 0 && !escaped) {
                        const std::uint64_t inside
                            = prefixXor(masks.quote) ^ (inText ? ~std::uint64_t(0) : 0);
                        std::uint64_t structural = (masks.open | masks.close) & ~inside;
                        while (structural) {
                            const int bit = std::countr_zero(structural);
                            if ((masks.open >> bit) & 1) {
                                if (++depth > maxDepth) tooDeep();
                            } else if (--depth == 0) {
                                pos_ = at + bit + 1;
                                return;
                            }
                            structural &= structural - 1;
                        }
                        inText ^= (std::popcount(masks.quote) & 1) != 0;
                        at += 64;
                        continue;
                    }
                    blockEnd = at + 64;
                }
                for (; at < blockEnd; ++at) {
                    const char c = data[at];
                    if (escaped) {
                        escaped = false;
                    } else if (inText) {
                        if (c == '\\') {
                            escaped = true;
                        } else if (c == '"') {
                            inText = false;
                        }
                    } else if (c == '"') {
                        inText = true;
                    } else if (c == openChar) {
                        if (++depth > maxDepth) tooDeep();
                    } else if (c == closeChar && --depth == 0) {
                        pos_ = at + 1;
                        return;
                    }
                }
            }
            pos_ = at;
        }
    }

    // A number or a literal (true, false, null), appended to `into`.
    void takeToken(std::string* into)
    {
        for (int c = peek(); c >= 0; c = peek()) {
            if (c == ',' || c == '}' || c == ']' || c == ' ' || c == '\t' || c == '\n' || c == '\r') return;
            if (into) {
                if (into->size() >= kMaxScalarBytes) throw FieldError("meta.json holds an over-long value");
                into->push_back(static_cast<char>(c));
            }
            ++pos_;
        }
    }

    // Any value: scalars are appended to `into` when given, nested values are stepped over and
    // leave `into` untouched.
    void takeValue(std::string* into)
    {
        skipSpace();
        const int c = peek();
        if (c < 0) throw FieldError("meta.json ends before a value");
        if (c == '[' || c == '{') {
            // Below the file's own object.
            skipNested(static_cast<int>(kMaxNesting) - 1);
        } else if (c == '"') {
            ++pos_;
            if (into) into->push_back('"');
            takeString(into);
        } else {
            takeToken(into);
        }
    }

private:
    bool refill()
    {
        const qint64 read = device_.read(buffer_.data(), buffer_.size());
        if (read <= 0) return false;
        pos_ = 0;
        size_ = read;
        return true;
    }
    static void append(std::string* into, const char* from, const char* to)
    {
        if (into->size() + static_cast<std::size_t>(to - from) > kMaxScalarBytes)
            throw FieldError("meta.json holds an over-long value");
        into->append(from, to);
    }

    QIODevice& device_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
    qsizetype size_ = 0;
};

enum class Key {
    pixelWidth,
    pixelHeight,
    scale,
    duration,
    cursor,
    clicks,
    hasCamera,
    cameraOffset,
    createdAt,
    hasSystemAudio,
    sourceURL,
    goal,
    cursorInPicture,
    other
};

Key keyFor(const std::string& raw)
{
    static constexpr std::pair<std::string_view, Key> names[] = { { "pixelWidth", Key::pixelWidth },
        { "pixelHeight", Key::pixelHeight }, { "scale", Key::scale }, { "duration", Key::duration },
        { "cursor", Key::cursor }, { "clicks", Key::clicks }, { "hasCamera", Key::hasCamera },
        { "cameraOffset", Key::cameraOffset }, { "createdAt", Key::createdAt },
        { "hasSystemAudio", Key::hasSystemAudio }, { "sourceURL", Key::sourceURL }, { "goal", Key::goal },
        { "cursorInPicture", Key::cursorInPicture } };
    // Keys are compared as decoded text, so an escaped spelling of a name still names it.
    const Json decoded = Json::parse(raw, nullptr, false);
    if (!decoded.is_string()) throw FieldError("meta.json has a key that is not a text");
    const std::string_view name = decoded.get_ref<const std::string&>();
    for (const auto& [known, key] : names) {
        if (name == known) return key;
    }
    return Key::other;
}

} // namespace

std::optional<RecordingMeta> decodeRecordingMetaSummary(
    QIODevice& device, QString* error, qsizetype chunkSize)
{
    try {
        JsonStream stream(device, chunkSize);
        stream.expect('{', "no opening brace");
        constexpr int kKeys = static_cast<int>(Key::other);
        std::array<std::optional<Json>, kKeys> values;
        stream.skipSpace();
        if (stream.peek() == '}') {
            stream.get();
        } else {
            for (;;) {
                stream.skipSpace();
                if (stream.get() != '"') throw FieldError("meta.json has a key that is not a text");
                std::string rawKey = "\"";
                stream.takeString(&rawKey);
                const Key key = keyFor(rawKey);
                stream.expect(':', "a key without a value");
                const auto index = static_cast<std::size_t>(key);
                if (key == Key::other) {
                    stream.takeValue(nullptr);
                } else {
                    std::string raw;
                    stream.skipSpace();
                    const int first = stream.peek();
                    const bool nested = first == '[' || first == '{';
                    stream.takeValue(&raw);
                    if (nested) {
                        // Only the pointer lists may be nested; their contents are read when the
                        // project is opened.
                        values[index] = first == '[' ? Json::array() : Json::object();
                    } else {
                        Json value = Json::parse(raw, nullptr, false);
                        if (value.is_discarded()) throw FieldError("meta.json is not valid JSON");
                        values[index] = std::move(value);
                    }
                }
                stream.skipSpace();
                const int next = stream.get();
                if (next == '}') break;
                if (next != ',') throw FieldError("meta.json is not valid JSON");
            }
        }
        stream.skipSpace();
        if (stream.peek() >= 0) throw FieldError("meta.json has text after its object");

        const auto value = [&](Key key, const char* name) -> const Json& {
            const auto& slot = values[static_cast<std::size_t>(key)];
            if (!slot) throw FieldError(std::string("\"") + name + "\" is missing");
            if (slot->is_null()) throw FieldError(std::string("\"") + name + "\" is null");
            return *slot;
        };
        const auto optional = [&](Key key) -> const Json* {
            const auto& slot = values[static_cast<std::size_t>(key)];
            return !slot || slot->is_null() ? nullptr : &*slot;
        };
        RecordingMeta meta;
        meta.samplesRead = false;
        meta.pixelWidth = readInt64(value(Key::pixelWidth, "pixelWidth"), "pixelWidth");
        meta.pixelHeight = readInt64(value(Key::pixelHeight, "pixelHeight"), "pixelHeight");
        meta.scale = readDouble(value(Key::scale, "scale"), "scale");
        meta.duration = readDouble(value(Key::duration, "duration"), "duration");
        if (!value(Key::cursor, "cursor").is_array()) throw FieldError("\"cursor\" is not an array");
        if (!value(Key::clicks, "clicks").is_array()) throw FieldError("\"clicks\" is not an array");
        meta.hasCamera = readBool(value(Key::hasCamera, "hasCamera"), "hasCamera");
        meta.cameraOffset = readDouble(value(Key::cameraOffset, "cameraOffset"), "cameraOffset");
        meta.createdAt
            = dateFromReferenceSeconds(readDouble(value(Key::createdAt, "createdAt"), "createdAt"));
        if (!meta.createdAt.isValid()) throw FieldError("\"createdAt\" is out of range");
        if (const Json* flag = optional(Key::hasSystemAudio))
            meta.hasSystemAudio = readBool(*flag, "hasSystemAudio");
        if (const Json* text = optional(Key::sourceURL)) meta.sourceURL = readString(*text, "sourceURL");
        if (const Json* text = optional(Key::goal)) meta.goal = readString(*text, "goal");
        if (const Json* flag = optional(Key::cursorInPicture))
            meta.cursorInPicture = readBool(*flag, "cursorInPicture");
        return meta;
    } catch (const FieldError& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

std::optional<RecordingMeta> decodeRecordingMetaSummary(const QByteArray& bytes, QString* error)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return decodeRecordingMetaSummary(buffer, error);
}

} // namespace tavelo
