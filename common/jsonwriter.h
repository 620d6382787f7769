#ifndef ROWSMITH_JSONWRITER_H
#define ROWSMITH_JSONWRITER_H

#include <cstddef>
#include <cstring>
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

// Writes JSON token by token in exactly the bytes that nlohmann::json's
// dump(indent) gives for the same document (indent character space,
// ensure_ascii false), without building the document first. The input texts
// must be valid UTF-8. Output goes through a fixed block that is handed to
// the sink whenever it fills; after the first failed write nothing more is
// sent.
class JsonWriter {
public:
    // indent < 0: compact; otherwise spaces per nesting level. The sink
    // receives blocks of `blockSize` bytes.
    JsonWriter(JsonSink& sink, int indent, std::size_t blockSize = 1 << 20);

    void BeginArray();
    void EndArray();
    void BeginObject();
    void EndObject();
    // The name of the next member of the open object.
    void Key(std::string_view utf8);
    // Names that objects use again and again (the columns of every row):
    // each is escaped and laid out once, then written with MemberKey(index).
    // Call it inside the array that holds those objects.
    void SetMemberNames(const std::vector<std::string>& utf8Names);
    void MemberKey(std::size_t index);
    void String(std::string_view utf8);
    // A string from a CSV field, with its quoting removed on the way:
    // enclosing quotes dropped, a doubled quote inside quotes written once.
    void UnquotedString(std::string_view rawField);
    void Integer(long value);
    void Float(double value);
    // Bytes written as they are.
    void Raw(std::string_view bytes);

    // Sends what is buffered; false when any write to the sink failed.
    bool Finish();

private:
    void BeforeValue();
    void Close(char bracket);
    void NewLine(std::size_t depth);
    void StringBody(std::string_view text, bool unquote);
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
    void Put(char c)
    {
        if (m_pos == m_end) Flush();
        *m_pos++ = c;
    }

    JsonSink& m_sink;
    const int m_indent;
    std::unique_ptr<char[]> m_block;
    char* m_pos;
    char* m_end;
    // One entry per open array or object: whether it has an element yet.
    std::vector<char> m_hasElement;
    bool m_afterKey = false;
    bool m_failed = false;
    // Per member name: comma, line break and indent, the quoted name, the
    // colon; the first member of an object skips the comma.
    std::vector<std::string> m_memberKeys;
};

#endif
