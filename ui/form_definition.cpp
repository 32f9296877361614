/*
 * Turns the text of a window definition into a tree of DefinitionObject nodes in one pass.
 * ReadFormDefinition builds a Parser, which asks its Lexer for one token at a time and holds just
 * that one, current_, as its lookahead. A parsing method is entered with current_ on the first
 * token of its construct and leaves it on the token after. Nesting in the text becomes recursion
 * in object(). Class and property names are not checked here, since that needs the live window.
 * The first fault throws EParserError, so a caller gets a complete tree or none.
 */
#include "ui/form_definition.h"

#include <charconv>
#include <limits>

namespace velkaro {

// Supplies the words after "found" in the loader's messages, article included, as in "a component
// name expected, found a string".
QString DefinitionValue::kindName() const
{
    switch (kind) {
    case Kind::Integer: return QStringLiteral("an integer");
    case Kind::Number: return QStringLiteral("a number");
    case Kind::String: return QStringLiteral("a string");
    case Kind::Identifier: return QStringLiteral("an identifier");
    case Kind::Set: return QStringLiteral("a set");
    case Kind::List: return QStringLiteral("a list of items");
    }
    return {};
}

namespace {

enum class TokenKind { Identifier, Integer, Number, String, Symbol, EndOfText };

// Describe quotes text in messages, so a fault at a hexadecimal number shows $1F as it was written
// rather than 31.
struct Token {
    TokenKind kind = TokenKind::EndOfText;
    QString text;             // identifier, string contents, the symbol, or the number as written
    std::int64_t integer = 0;
    double number = 0.0;
    int line = 1;
};

bool IsNameStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool IsNamePart(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }
bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Holds references, not copies: the text and the source name must outlive the lexer. pos_ and
// line_ have to move together. Quoted strings refuse line breaks, so skipBlanks is the one place
// that counts them.
class Lexer {
public:
    Lexer(const QString& text, const QString& source) : text_(text), source_(source) {}

    [[noreturn]] void fail(int line, const QString& message) const
    {
        throw EParserError(QStringLiteral("%1, line %2: %3").arg(source_).arg(line).arg(message), line);
    }

    // Chooses the kind of token by its first character. A sign belongs to a number just when a
    // digit or $ follows, so -5 is one token, while a lone + is an unexpected character here; the
    // + that joins strings is consumed inside stringToken. At the end of the text the result is an
    // EndOfText token, however often it is asked for.
    Token next()
    {
        skipBlanks();
        Token token;
        token.line = line_;
        if (pos_ >= text_.size())
            return token;
        const QChar c = text_[pos_];
        if (IsNameStart(c))
            return name(token);
        if (IsDigit(c) || c == QLatin1Char('$')
            || ((c == QLatin1Char('-') || c == QLatin1Char('+')) && pos_ + 1 < text_.size()
                && (IsDigit(text_[pos_ + 1]) || text_[pos_ + 1] == QLatin1Char('$'))))
            return numberToken(token);
        if (c == QLatin1Char('\'') || c == QLatin1Char('#'))
            return stringToken(token);
        if (QStringLiteral("=:[]<>,").contains(c)) {
            ++pos_;
            token.kind = TokenKind::Symbol;
            token.text = c;
            return token;
        }
        fail(line_, QStringLiteral("unexpected character '%1'").arg(c));
    }

private:
    void skipBlanks()
    {
        while (pos_ < text_.size()) {
            const QChar c = text_[pos_];
            if (c == QLatin1Char('\n')) {
                ++line_;
                ++pos_;
            } else if (c.isSpace()) {
                ++pos_;
            } else if (c == QLatin1Char('/') && pos_ + 1 < text_.size() && text_[pos_ + 1] == QLatin1Char('/')) {
                // The line break that ends the comment is left in place, so that the next round of
                // the loop counts it.
                while (pos_ < text_.size() && text_[pos_] != QLatin1Char('\n'))
                    ++pos_;
            } else {
                break;
            }
        }
    }

    // A name, with dotted parts: Font.Name.
    Token name(Token& token)
    {
        // A dot is taken only when a letter or underscore follows it. Font.Name is therefore one
        // token, while Font.1 ends after Font and its dot is then reported as an unexpected
        // character.
        const qsizetype start = pos_;
        while (pos_ < text_.size()) {
            if (IsNamePart(text_[pos_])) {
                ++pos_;
            } else if (text_[pos_] == QLatin1Char('.') && pos_ + 1 < text_.size() && IsNameStart(text_[pos_ + 1])) {
                ++pos_;
            } else {
                break;
            }
        }
        token.kind = TokenKind::Identifier;
        token.text = text_.mid(start, pos_ - start);
        return token;
    }

    // Finds the sign, the base and the extent of the digits itself and hands the bare digits to
    // std::from_chars, which takes no $ prefix; the sign is applied afterwards. For -$10 the base
    // is 16, the magnitude 16 and the result -16. A decimal point counts only in base 10, once,
    // and with a digit after it.
    Token numberToken(Token& token)
    {
        const qsizetype start = pos_;
        bool negative = false;
        if (text_[pos_] == QLatin1Char('-') || text_[pos_] == QLatin1Char('+')) {
            negative = text_[pos_] == QLatin1Char('-');
            ++pos_;
        }
        int base = 10;
        if (text_[pos_] == QLatin1Char('$')) {
            base = 16;
            ++pos_;
        }
        const qsizetype digitsStart = pos_;
        bool fraction = false;
        while (pos_ < text_.size()) {
            const QChar c = text_[pos_];
            if (IsDigit(c) || (base == 16 && QStringLiteral("abcdefABCDEF").contains(c))) {
                ++pos_;
            } else if (base == 10 && c == QLatin1Char('.') && !fraction && pos_ + 1 < text_.size()
                       && IsDigit(text_[pos_ + 1])) {
                fraction = true;
                ++pos_;
            } else {
                break;
            }
        }
        token.text = text_.mid(start, pos_ - start);
        // A name character touching the digits makes the whole a fault. Without this test 12px
        // would be read as the number 12 followed by a property named px.
        if (pos_ < text_.size() && IsNamePart(text_[pos_]))
            fail(line_, QStringLiteral("'%1' is not a number").arg(token.text + text_[pos_]));
        const QByteArray digits = text_.mid(digitsStart, pos_ - digitsStart).toLatin1();
        if (digits.isEmpty())
            fail(line_, QStringLiteral("'%1' is not a number").arg(token.text));
        const char* first = digits.constData();
        const char* last = first + digits.size();
        if (fraction) {
            double value = 0.0;
            const auto [ptr, ec] = std::from_chars(first, last, value);
            if (ec != std::errc() || ptr != last)
                fail(line_, QStringLiteral("'%1' is not a number").arg(token.text));
            token.kind = TokenKind::Number;
            token.number = negative ? -value : value;
            return token;
        }
        std::uint64_t magnitude = 0;
        const auto [ptr, ec] = std::from_chars(first, last, magnitude, base);
        // The negative range of int64 reaches one further than the positive one, so
        // 9223372036854775808 is accepted with a minus and refused without. The subtraction from 0
        // below is done unsigned because that magnitude does not fit into a positive int64.
        const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                             : std::uint64_t(std::numeric_limits<std::int64_t>::max());
        if (ec != std::errc() || ptr != last || magnitude > limit)
            fail(line_, QStringLiteral("the number %1 is too large").arg(token.text));
        token.kind = TokenKind::Integer;
        token.integer = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
        return token;
    }

    // 'text', #code and their concatenations; + joins parts across blanks and lines.
    Token stringToken(Token& token)
    {
        // Each round of the loop reads one part, quoted or coded, and appends it to token.text.
        // For 'It''s'#33 the first round gives It's, the doubled quote standing for one, and the
        // second adds the character 33, an exclamation mark.
        token.kind = TokenKind::String;
        for (;;) {
            if (pos_ < text_.size() && text_[pos_] == QLatin1Char('\'')) {
                const int startLine = line_;
                ++pos_;
                for (;;) {
                    if (pos_ >= text_.size() || text_[pos_] == QLatin1Char('\n'))
                        fail(startLine, QStringLiteral("the string is not closed: a quote (') is missing"));
                    if (text_[pos_] == QLatin1Char('\'')) {
                        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == QLatin1Char('\'')) {
                            token.text += QLatin1Char('\'');
                            pos_ += 2;
                            continue;
                        }
                        ++pos_;
                        break;
                    }
                    token.text += text_[pos_++];
                }
            } else if (pos_ < text_.size() && text_[pos_] == QLatin1Char('#')) {
                ++pos_;
                const qsizetype start = pos_;
                while (pos_ < text_.size() && IsDigit(text_[pos_]))
                    ++pos_;
                const QByteArray digits = text_.mid(start, pos_ - start).toLatin1();
                std::uint32_t code = 0;
                const auto [ptr, ec] = std::from_chars(digits.constData(), digits.constData() + digits.size(), code);
                // Refused are a # without decimal digits, codes above 10FFFF and the surrogate
                // halves D800 to DFFF, which are no characters by themselves. A valid code above
                // FFFF, such as 128512, takes up two QChars in the string.
                if (digits.isEmpty() || ec != std::errc() || ptr != digits.constData() + digits.size()
                    || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                    fail(line_, QStringLiteral("'#%1' is not a character code").arg(QString::fromLatin1(digits)));
                const char32_t character = code;
                token.text += QString::fromUcs4(&character, 1);
            } else {
                break;
            }
            // A + continues the string after blanks and line breaks.
            const qsizetype save = pos_;
            // The search for a + may cross line breaks, so the line is kept along with the
            // position. If pos_ alone were put back, the next skipBlanks would count the same
            // breaks a second time, and later messages would name lines too far down.
            const int saveLine = line_;
            skipBlanks();
            if (pos_ < text_.size() && text_[pos_] == QLatin1Char('+')) {
                ++pos_;
                skipBlanks();
                if (pos_ >= text_.size() || (text_[pos_] != QLatin1Char('\'') && text_[pos_] != QLatin1Char('#')))
                    fail(line_, QStringLiteral("a string must follow '+'"));
            } else {
                pos_ = save;
                line_ = saveLine;
                // Without a + the next part must touch this one. 'a'#13 goes on, while 'a' #13
                // ends the string at the blank and leaves #13 to become a token of its own, which
                // the parser then refuses.
                if (pos_ >= text_.size() || (text_[pos_] != QLatin1Char('\'') && text_[pos_] != QLatin1Char('#')))
                    break;
            }
        }
        return token;
    }

    const QString& text_;
    const QString& source_;
    qsizetype pos_ = 0;
    int line_ = 1;
};

// Strings never count as keywords: a quoted 'end' has the kind String and remains usable as a
// value.
bool IsKeyword(const Token& token, const char* keyword)
{
    return token.kind == TokenKind::Identifier && token.text.compare(QLatin1String(keyword), Qt::CaseInsensitive) == 0;
}

QString Describe(const Token& token)
{
    switch (token.kind) {
    case TokenKind::EndOfText: return QStringLiteral("the end of the text");
    case TokenKind::String: return QStringLiteral("the string '%1'").arg(token.text);
    default: return QStringLiteral("'%1'").arg(token.text);
    }
}

// Recursive descent over the grammar, one method per construct. The constructor already reads the
// first token, so a fault at the very start of the text is thrown from there.
class Parser {
public:
    Parser(const QString& text, const QString& source) : lexer_(text, source) { advance(); }

    DefinitionObject definition()
    {
        if (!IsKeyword(current_, "object"))
            fail(QStringLiteral("expected 'object' at the start of the definition, found %1").arg(Describe(current_)));
        DefinitionObject root = object();
        if (current_.kind != TokenKind::EndOfText)
            fail(QStringLiteral("unexpected %1 after the end of the definition").arg(Describe(current_)));
        return root;
    }

private:
    void advance() { current_ = lexer_.next(); }
    [[noreturn]] void fail(const QString& message) const { lexer_.fail(current_.line, message); }

    bool isSymbol(char symbol) const
    {
        return current_.kind == TokenKind::Symbol && current_.text == QLatin1Char(symbol);
    }

    void expectSymbol(char symbol, const QString& context)
    {
        if (!isSymbol(symbol))
            fail(QStringLiteral("expected '%1' %2, found %3").arg(QLatin1Char(symbol)).arg(context, Describe(current_)));
        advance();
    }

    // The lexer delivers Font.Name as a single identifier, so names that must be plain
    // (components, classes, members of a set) are tested for dots here. The text is copied before
    // advance(), which overwrites current_.
    QString expectName(const QString& what)
    {
        if (current_.kind != TokenKind::Identifier || current_.text.contains(QLatin1Char('.')))
            fail(QStringLiteral("expected %1, found %2").arg(what, Describe(current_)));
        QString name = current_.text;
        advance();
        return name;
    }

    // At 'object'.
    DefinitionObject object()
    {
        // Properties and nested components may alternate in the text, but they go into separate
        // vectors. The order within each vector is kept; whether a property stood before or after
        // a child is not.
        DefinitionObject result;
        result.line = current_.line;
        advance();
        result.name = expectName(QStringLiteral("a component name after 'object'"));
        expectSymbol(':', QStringLiteral("after the component name %1").arg(result.name));
        result.className = expectName(QStringLiteral("a class name after '%1:'").arg(result.name));
        for (;;) {
            if (current_.kind == TokenKind::EndOfText)
                fail(QStringLiteral("the component %1 (line %2) is not closed: 'end' is missing")
                         .arg(result.name)
                         .arg(result.line));
            if (IsKeyword(current_, "end")) {
                advance();
                return result;
            }
            if (IsKeyword(current_, "object")) {
                // The nested call consumes its own 'end', so the loop goes on with the token after
                // it.
                result.children.push_back(object());
                continue;
            }
            result.properties.push_back(property(QStringLiteral("in the component %1").arg(result.name)));
        }
    }

    DefinitionProperty property(const QString& context)
    {
        // Without the test for item, a stray item outside a list would pass as a property name and
        // the message would complain about a missing '=' instead.
        if (current_.kind != TokenKind::Identifier || IsKeyword(current_, "item"))
            fail(QStringLiteral("expected a property name or 'end' %1, found %2").arg(context, Describe(current_)));
        DefinitionProperty result;
        result.line = current_.line;
        result.name = current_.text;
        advance();
        expectSymbol('=', QStringLiteral("after the property name %1").arg(result.name));
        result.value = value(result.name);
        return result;
    }

    DefinitionValue value(const QString& propertyName)
    {
        DefinitionValue result;
        result.line = current_.line;
        switch (current_.kind) {
        case TokenKind::Integer:
            result.kind = DefinitionValue::Kind::Integer;
            result.integer = current_.integer;
            advance();
            return result;
        case TokenKind::Number:
            result.kind = DefinitionValue::Kind::Number;
            result.number = current_.number;
            advance();
            return result;
        case TokenKind::String:
            result.kind = DefinitionValue::Kind::String;
            result.text = current_.text;
            advance();
            return result;
        case TokenKind::Identifier:
            // Keywords are not values. If a value is left out, as in Caption = with end on the
            // next line, taking end as the value would swallow the end of the component and move
            // the error far down the text. Breaking out leads to the message that names Caption.
            if (IsKeyword(current_, "object") || IsKeyword(current_, "end") || IsKeyword(current_, "item"))
                break;
            result.kind = DefinitionValue::Kind::Identifier;
            result.text = current_.text;
            advance();
            return result;
        case TokenKind::Symbol:
            if (isSymbol('['))
                return set(result, propertyName);
            if (isSymbol('<'))
                return list(result, propertyName);
            break;
        case TokenKind::EndOfText:
            break;
        }
        fail(QStringLiteral("expected a value for %1, found %2").arg(propertyName, Describe(current_)));
    }

    // The brackets may be empty, which gives an empty set. After a comma a name is required, so
    // [fsBold,] is a fault. Repeated names are kept as written.
    DefinitionValue& set(DefinitionValue& result, const QString& propertyName)
    {
        result.kind = DefinitionValue::Kind::Set;
        advance();
        if (isSymbol(']')) {
            advance();
            return result;
        }
        for (;;) {
            result.set.push_back(expectName(QStringLiteral("a name in the set of %1").arg(propertyName)));
            if (isSymbol(']')) {
                advance();
                return result;
            }
            expectSymbol(',', QStringLiteral("or ']' in the set of %1").arg(propertyName));
        }
    }

    // Items stand one after another without separators: each end closes an item and > closes the
    // list, so < > is a valid list with no items. An item holds properties only; a nested
    // component inside it is a fault.
    DefinitionValue& list(DefinitionValue& result, const QString& propertyName)
    {
        result.kind = DefinitionValue::Kind::List;
        advance();
        for (;;) {
            if (isSymbol('>')) {
                advance();
                return result;
            }
            if (!IsKeyword(current_, "item"))
                fail(QStringLiteral("expected 'item' or '>' in the list of %1, found %2").arg(propertyName, Describe(current_)));
            DefinitionItem item;
            item.line = current_.line;
            advance();
            for (;;) {
                if (current_.kind == TokenKind::EndOfText)
                    fail(QStringLiteral("the item of %1 (line %2) is not closed: 'end' is missing")
                             .arg(propertyName)
                             .arg(item.line));
                if (IsKeyword(current_, "end")) {
                    advance();
                    break;
                }
                item.properties.push_back(property(QStringLiteral("in an item of %1").arg(propertyName)));
            }
            result.items.push_back(std::move(item));
        }
    }

    Lexer lexer_;
    Token current_;
};

} // namespace

DefinitionObject ReadFormDefinition(const QString& text, const QString& sourceName)
{
    // The parser refers to both arguments without copying them, which works because they outlast
    // this call.
    Parser parser(text, sourceName);
    DefinitionObject root = parser.definition();
    // Only the top-level object receives the source name; in nested objects the field stays empty.
    root.source = sourceName;
    return root;
}

} // namespace velkaro
