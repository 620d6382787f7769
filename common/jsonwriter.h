#ifndef ROWSMITH_JSONWRITER_H
#define ROWSMITH_JSONWRITER_H

#include "bytebuffer.h"
#include "largearrays.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Where a JsonWriter sends its bytes.
class JsonSink {
public:
    virtual ~JsonSink() = default;
    virtual bool Write(const char* data, std::size_t size) = 0;
};

// Member names that objects use again and again (the columns of every
// row), each laid out once with what goes before it in an object at a given
// depth (at least 1): comma, line break and indent, the quoted name, the
// colon; and what opens and closes each of those objects. Held in one
// buffer, so one layout serves any number of writers.
class MemberKeys {
public:
    MemberKeys(int indent, std::size_t depth);
    // Lays out the keys of `count` names after those there: `utf8Name(i)`
    // gives the i-th.
    void Add(std::size_t count, const std::function<std::string_view(std::size_t)>& utf8Name);
    // The laid-out key; the first member of an object skips its first byte, the comma.
    std::string_view Key(std::size_t index) const
    {
        return std::string_view(m_bytes.View().data() + m_starts[index], m_starts[index + 1] - m_starts[index]);
    }
    // What opens an object of these members as an element after another
    // (its comma first; a top-level one has none), and what closes it once
    // it has a member.
    std::string_view Opening() const { return m_opening; }
    std::string_view Closing() const { return m_closing; }

private:
    int m_indent;
    std::size_t m_depth;
    std::string m_opening;
    std::string m_closing;
    std::string m_beforeName;
    std::string m_afterName;
    // Grown where it lies, not copied: a wide header's keys take megabytes.
    ByteBuffer m_bytes;
    LargeVector<std::size_t> m_starts{0};
};

// The indent that writes JSON Lines: each top-level value compact and
// followed by a line feed.
constexpr int kJsonLines = -2;

// The shortest digits that read back to a float, the nearest of them, when
// they are known already: its magnitude is significand * 10^exponent, the
// significand without trailing zeros. A significand of 0: not known.
struct ShortestDigits {
    std::uint64_t significand = 0;
    int exponent = 0;
};

// How much room FloatText needs.
constexpr std::size_t kFloatTextRoom = 32;
// Writes the JSON text of the finite `value` at `out`, which has room for
// kFloatTextRoom bytes, and returns its end: the shortest digits that read
// back to the value (the nearest of them; `known` when given, which spares
// the search), plainly while the point is within 15 places, a whole number
// with ".0", otherwise one digit before the point and an exponent of at
// least two digits.
char* FloatText(double value, char* out, ShortestDigits known = {});

// Writes JSON token by token in exactly the bytes that nlohmann::json's
// dump(indent) gives for the same document (indent character space,
// ensure_ascii false), without building the document first; but a float
// gets the shortest digits that read back to it, where the library's are
// sometimes longer. The input texts
// must be valid UTF-8. Output goes through a fixed block that is handed to
// the sink whenever it fills; after the first failed write nothing more is
// sent. Or output goes straight into a ByteBuffer, which grows as needed.
class JsonWriter {
public:
    // indent < 0: compact (kJsonLines: a line a top-level value); otherwise
    // spaces per nesting level. The sink
    // receives blocks of `blockSize` bytes.
    JsonWriter(JsonSink& sink, int indent, std::size_t blockSize = 1 << 20);
    // Appends to `target`; what was written is there after Finish.
    JsonWriter(ByteBuffer& target, int indent);

    void BeginArray();
    void EndArray();
    void BeginObject();
    void EndObject();
    // An object of members of `keys`, opened and closed with their laid-out
    // bytes: an element of the open array, or a top-level value.
    void BeginObject(const MemberKeys& keys);
    void EndObject(const MemberKeys& keys);
    // The name of the next member of the open object.
    void Key(std::string_view utf8);
    // The key `index` of `keys`, laid out for the depth of the open object;
    // `keys` must outlive the call only.
    void MemberKey(const MemberKeys& keys, std::size_t index)
    {
        const std::string_view key = keys.Key(index).substr(m_hasElement.back() ? 0 : 1);
        Append(key.data(), key.size());
        m_hasElement.back() = true;
        m_afterKey = true;
    }
    // A string from a CSV field, with its quoting removed on the way:
    // enclosing quotes dropped, a doubled quote inside quotes written once,
    // a line end inside quotes (CR LF, CR or LF) written as a line feed.
    // `openAtEnd`: the field was still inside quotes where the file ended; it
    // gets a line feed more, for the line end that the file lacked.
    void UnquotedString(std::string_view rawField, bool openAtEnd = false);
    void Integer(long value);
    void Float(double value, ShortestDigits known = {});
    // A number given as its JSON text.
    void NumberText(std::string_view json);
    // A whole float given as the JSON text of the integer it is: written with ".0".
    void WholeFloatText(std::string_view integerJson);
    void Null();
    // Bytes written as they are.
    void Raw(std::string_view bytes);

    // Carries on writing inside `depth` open arrays or objects that already
    // have an element, so that every value starts with its separator: a part
    // of a document laid out on its own, for AppendElements. At depth 0 the
    // values are top-level ones, for JSON Lines.
    void ContinueInside(std::size_t depth);
    // Elements of the open array laid out by a writer that continued inside
    // it at the same depth. The first element of the array loses its comma.
    void AppendElements(std::string_view laidOut);

    int Indent() const { return m_indent; }
    // A write to the sink failed: what is written from now on is lost. Any
    // thread may ask while another writes.
    bool Failed() const { return m_failed.load(std::memory_order_relaxed); }

    // Sends what is buffered; false when any write to the sink failed.
    bool Finish();

private:
    // Lays out its keys a string body at a time.
    friend class MemberKeys;

    void BeforeValue();
    // Of a writer into a buffer: the bytes in it, those not yet committed too.
    std::size_t TargetSize() const { return m_target->View().size() + static_cast<std::size_t>(m_pos - m_start); }
    void Close(char bracket);
    void NewLine(std::size_t depth);
    void StringBody(std::string_view text, bool unquote);
    // StringBody a run at a time, through Append. Kept out of StringBody,
    // which then needs no registers saved on its way to ShortStringBody.
    [[gnu::noinline]] void StringBodyInRuns(std::string_view text, bool unquote);
    // StringBody where there is room for six output bytes a byte: of a
    // text of at most 64 bytes, and of a longer one 64 bytes at a time.
    void ShortStringBody(const char* text, std::size_t size, bool unquote);
    [[gnu::noinline]] void LongStringBody(const char* text, std::size_t size, bool unquote);
    void Escape(unsigned char c);
    void Flush();
    void Append(const char* data, std::size_t size)
    {
        if (static_cast<std::size_t>(m_end - m_pos) < size) {
            AppendInPieces(data, size);
            return;
        }
        // Most pieces are a few bytes: two overlapping fixed-size copies beat a call to memcpy.
        if (size >= 8 && size <= 16) {
            std::memcpy(m_pos, data, 8);
            std::memcpy(m_pos + size - 8, data + size - 8, 8);
        } else if (size >= 4 && size < 8) {
            std::memcpy(m_pos, data, 4);
            std::memcpy(m_pos + size - 4, data + size - 4, 4);
        } else {
            std::memcpy(m_pos, data, size);
        }
        m_pos += size;
    }
    void AppendInPieces(const char* data, std::size_t size);
    // Where a number's text is written in place, with room for the longest.
    // Digits made in a buffer of their own and then copied would be read
    // back before the stores that made them are done, which stalls.
    char* NumberRoom();
    static constexpr std::size_t kNumberRoom = 64;
    void Put(char c)
    {
        if (m_pos == m_end) Flush();
        *m_pos++ = c;
    }

    JsonSink* m_sink = nullptr;
    ByteBuffer* m_target = nullptr;
    const int m_indent;
    std::unique_ptr<char[]> m_block;
    // Bytes from m_start to m_pos are written but not yet handed on.
    char* m_start;
    char* m_pos;
    char* m_end;
    // One entry per open array or object: whether it has an element yet.
    std::vector<char> m_hasElement;
    bool m_afterKey = false;
    // Relaxed: it guards no other data, and a late answer only stops the work a piece later.
    std::atomic<bool> m_failed{false};
};

#endif
