#ifndef ROWSMITH_FIELDWRITER_H
#define ROWSMITH_FIELDWRITER_H

#include "dialect.h"
#include "fieldtyping.h"
#include "jsonwriter.h"

#include <string_view>

// Writes the field `text` (raw, quote characters included) as its JSON
// value. The choices of RowShape that concern a field are template
// arguments: this runs for every field, so it tests none of them.
// `openAtEnd`: the field was still inside quotes where the file ended.
template <Typing typing, bool emptyAsNull>
void WriteField(JsonWriter& writer, std::string_view text, bool openAtEnd)
{
    if constexpr (emptyAsNull) {
        if (text.empty()) {
            writer.Null();
            return;
        }
    }
    if constexpr (typing == Typing::Text) {
        writer.UnquotedString(text, openAtEnd);
    } else if constexpr (typing == Typing::Exact) {
        // The text is the number's JSON text itself.
        if (IsExactNumber(text)) {
            writer.NumberText(text);
        } else {
            writer.UnquotedString(text, openAtEnd);
        }
    } else {
        const FieldValue value = TypeField(text);
        switch (value.spelling) {
        case FieldValue::Spelling::AsText:
            writer.NumberText(text);
            return;
        case FieldValue::Spelling::AsTextPointZero:
            writer.WholeFloatText(text);
            return;
        case FieldValue::Spelling::Computed:
            break;
        }
        switch (value.kind) {
        case FieldValue::Kind::Integer:
            writer.Integer(value.integer);
            return;
        case FieldValue::Kind::Float:
            writer.Float(value.number, value.shortest);
            return;
        case FieldValue::Kind::Text:
            writer.UnquotedString(text, openAtEnd);
            return;
        }
    }
}

#endif
