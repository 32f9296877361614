// The window definition as a tree, and its reader.
//
// The text format (UTF-8):
//
//   object Form1: TForm1              a component: its name and class
//     Left = 280                      a property: integer (decimal, or $hex), a decimal number,
//     Caption = 'Velkaro'             a string in single quotes ('' is a quote, #13 a character
//                                     code; adjacent parts join: 'a'#13#10'b'; a + at a line
//                                     end continues the string on the next line)
//     Color = clBtnFace               an identifier (True, False, names of enums, colours, links)
//     Font.Style = [fsBold]           a set of identifiers
//     Columns = <                     a list of items, each holding properties
//       item
//         FieldName = 'Sifra'
//       end>
//     object Label1: TLabel           nested components, after or between the properties
//     end
//   end
//
// Keywords (object, end, item) ignore letter case; names keep it. "//" starts a comment that
// runs to the end of the line. Every node remembers the line it starts on, so later stages can
// report where a wrong value stands.
#pragma once

#include "data/errors.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace velkaro {

// A malformed definition; the message names the source and the line.
class EParserError : public Exception {
public:
    EParserError(QString message, int line) : Exception(std::move(message)), line_(line) {}
    int line() const noexcept { return line_; }
    const char* className() const noexcept override { return "EParserError"; }

private:
    int line_;
};

struct DefinitionProperty;

// A list item: its properties in the order written.
struct DefinitionItem {
    std::vector<DefinitionProperty> properties;
    int line = 0;
};

struct DefinitionValue {
    enum class Kind { Integer, Number, String, Identifier, Set, List };
    Kind kind = Kind::Integer;
    std::int64_t integer = 0;        // Integer
    double number = 0.0;             // Number
    QString text;                    // String, Identifier
    QStringList set;                 // Set: the identifiers in the order written
    std::vector<DefinitionItem> items; // List
    int line = 0;

    // "an integer", "a string", ... for messages.
    QString kindName() const;
};

struct DefinitionProperty {
    QString name; // possibly dotted: "Font.Name"
    DefinitionValue value;
    int line = 0;
};

struct DefinitionObject {
    QString source; // of the top-level object: the source name given to the reader
    QString name;
    QString className;
    std::vector<DefinitionProperty> properties;
    std::vector<DefinitionObject> children; // in definition order
    int line = 0;
};

// Reads a whole definition: exactly one top-level object. `sourceName` (e.g. "TFORM1") opens
// every error message: "TFORM1, line 12: ...". Throws EParserError.
DefinitionObject ReadFormDefinition(const QString& text, const QString& sourceName);

} // namespace velkaro
