/*
 * Judges from its text alone, without running it, how much a script can do: Plain, Loops or Open.
 * tokenize cuts the program into tokens, and what it can't read makes the script Open. scriptShape
 * then walks the tokens, raising the result as it meets blocks, loops or assignments, and gives up
 * with Open at the first construct outside its rules. Calls are judged by name, which holds only
 * because those names can't be assigned. Syntax isn't checked, so a faulty script may still count
 * as Plain.
 */
#include "TScriptShape.h"

#include <QStringRef>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// The text is a view into the program, so tokens must not outlive the string they were cut from.
struct TToken
{
    // Name covers reserved words too; isReserved tells them apart.
    enum Kind { Name, Number, Text, Punct };
    Kind kind = Punct;
    QStringRef text; // into the program
    bool closesHeader = false; // a ")" that ends the head of if, while, for or with
};

// ASCII letters only: tokenize refuses other characters outside strings before it gets here.
bool isNameStart(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == '$';
}

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isNamePart(QChar c)
{
    return isNameStart(c) || isDigit(c);
}

bool isSpace(QChar c)
{
    const ushort u = c.unicode();
    return u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' || u == '\v';
}

// A string comparison the compiler can run, for the static_asserts on the lists. A prefix comes
// first: "in" is less than "instanceof", as its closing zero is below "s".
constexpr bool lessThan(const char* a, const char* b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) < static_cast<unsigned char>(*b);
}

template <size_t N> constexpr bool isSorted(const char* const (&list)[N])
{
    // Strict order, so a word listed twice also fails the assertion.
    for (size_t k = 1; k < N; ++k)
        if (!lessThan(list[k - 1], list[k]))
            return false;
    return true;
}

// Sorted: looked up by halving.
bool inList(const QStringRef& word, const char* const* begin, const char* const* end)
{
    // The search stops at the first entry not below the word, which may be a different one; hence
    // the second comparison. Case counts: "If" is not "if".
    const auto it = std::lower_bound(begin, end, word,
        [](const char* a, const QStringRef& b) { return b.compare(QLatin1String(a)) > 0; });
    return it != end && word.compare(QLatin1String(*it)) == 0;
}

template <size_t N> bool inList(const QStringRef& word, const char* const (&list)[N])
{
    return inList(word, std::begin(list), std::end(list));
}

// Every reserved and future reserved word of the language, sorted.
constexpr const char* const kReserved[] = { "abstract", "boolean", "break", "byte", "case", "catch",
    "char", "class", "const", "continue", "debugger", "default", "delete", "do", "double", "else",
    "enum", "export", "extends", "false", "final", "finally", "float", "for", "function", "goto",
    "if", "implements", "import", "in", "instanceof", "int", "interface", "let", "long", "native",
    "new", "null", "package", "private", "protected", "public", "return", "short", "static",
    "super", "switch", "synchronized", "this", "throw", "throws", "transient", "true", "try",
    "typeof", "var", "void", "volatile", "while", "with", "yield" };
static_assert(isSorted(kReserved), "looked up by halving");

bool isReserved(const TToken& t)
{
    return t.kind == TToken::Name && inList(t.text, kReserved);
}

bool isWord(const TToken& t, const char* word)
{
    return t.kind == TToken::Name && t.text == QLatin1String(word);
}

bool isPunct(const TToken& t, const char* punct)
{
    return t.kind == TToken::Punct && t.text == QLatin1String(punct);
}

// What may stand right before a division sign or a call's "(".
bool endsOperand(const TToken& t)
{
    // Decides how "/" and "(" are read: after an operand they divide and call, elsewhere they
    // start a regular expression or a group.
    switch (t.kind) {
    case TToken::Number:
    case TToken::Text:
        return true;
    case TToken::Name:
        // These four reserved words are values themselves; after others, such as "typeof", an
        // operand is still to come.
        return !isReserved(t) || isWord(t, "this") || isWord(t, "true") || isWord(t, "false")
            || isWord(t, "null");
    case TToken::Punct:
        // After "if (a)" a new statement starts, so that ")" ends no operand. A "}" isn't accepted
        // either, so a slash behind one makes tokenize give up.
        return (t.text == QLatin1String(")") && !t.closesHeader) || t.text == QLatin1String("]");
    }
    return false;
}

// The length with both quotes, or -1 when the string isn't closed on its line. The source text
// 'a\'b' gives 6.
int quotedLength(const QString& s, int from)
{
    const QChar quote = s.at(from);
    for (int i = from + 1; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == quote)
            return i - from + 1;
        // Skips the escaped character, so an escaped quote doesn't end the string and an escaped
        // line break doesn't break it.
        if (c == QLatin1Char('\\'))
            ++i;
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return -1;
    }
    return -1;
}

// Expects a digit at from, or a dot with a digit behind it. It measures without checking: "1.5e-3"
// gives 6, and an unfinished "1e" gives 2.
int numberLength(const QString& s, int from)
{
    int i = from;
    auto digits = [&] {
        while (i < s.size() && isDigit(s.at(i)))
            ++i;
    };
    if (s.at(i) == QLatin1Char('0') && i + 1 < s.size()
        && (s.at(i + 1) == QLatin1Char('x') || s.at(i + 1) == QLatin1Char('X'))) {
        i += 2;
        // Takes in letters beyond F as well, so a malformed hexadecimal number stays one token.
        while (i < s.size() && isNamePart(s.at(i)))
            ++i;
        return i - from;
    }
    digits();
    if (i < s.size() && s.at(i) == QLatin1Char('.')) {
        ++i;
        digits();
    }
    if (i < s.size() && (s.at(i) == QLatin1Char('e') || s.at(i) == QLatin1Char('E'))) {
        ++i;
        if (i < s.size() && (s.at(i) == QLatin1Char('+') || s.at(i) == QLatin1Char('-')))
            ++i;
        digits();
    }
    return i - from;
}

// Longest first.
const char* const kPunctuators[] = { ">>>=", "===", "!==", ">>>",
    "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "++", "--",
    "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<", ">>", "{", "}", "(", ")", "[", "]", ";",
    ",", "<", ">", "+", "-", "*", "%", "&", "|", "^", "!", "~", "?", ":", "=", ".", "/" };

// False for what it does not read: a character outside ASCII, an escape
// outside a string, an unclosed string, a comment or a regular expression.
bool tokenize(const QString& s, std::vector<TToken>& tokens)
{
    std::vector<bool> headers; // per open "(": whether it opens a statement's head
    int i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (isSpace(c)) {
            ++i;
            continue;
        }
        // Strings are skipped whole further down, so both are still allowed inside quotes.
        if (c.unicode() >= 0x80 || c == QLatin1Char('\\'))
            return false;
        TToken t;
        int length = 0;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            t.kind = TToken::Text;
            length = quotedLength(s, i);
            if (length < 0)
                return false;
        } else if (isDigit(c)
            || (c == QLatin1Char('.') && i + 1 < s.size() && isDigit(s.at(i + 1)))) {
            t.kind = TToken::Number;
            length = numberLength(s, i);
        } else if (isNameStart(c)) {
            t.kind = TToken::Name;
            length = 1;
            while (i + length < s.size() && isNamePart(s.at(i + length)))
                ++length;
        } else {
            // The first match wins, which is why the list's order matters: with ">" ahead of
            // ">>>=", that operator would fall into several tokens.
            for (const char* p : kPunctuators) {
                if (p[0] != c.unicode())
                    continue;
                const QLatin1String punct(p);
                if (s.midRef(i, punct.size()) == punct) {
                    length = punct.size();
                    break;
                }
            }
            if (length == 0)
                return false; // "#", "@", a backquote
        }
        t.text = s.midRef(i, length);
        if (t.kind == TToken::Punct) {
            // A comment isn't skipped but refused, so its text is never mistaken for code.
            if (t.text.startsWith(QLatin1Char('/'))
                && (i + 1 < s.size()
                    && (s.at(i + 1) == QLatin1Char('/') || s.at(i + 1) == QLatin1Char('*'))))
                return false;
            // With no operand before it the slash would open a regular expression, whose end isn't
            // looked for here: "a / b" passes, "x = /b/" doesn't.
            if (t.text.startsWith(QLatin1Char('/'))
                && (tokens.empty() || !endsOperand(tokens.back())))
                return false;
            if (t.text == QLatin1String("(")) {
                const bool header = !tokens.empty()
                    && (isWord(tokens.back(), "if") || isWord(tokens.back(), "while")
                        || isWord(tokens.back(), "for") || isWord(tokens.back(), "with"));
                // Brackets nest, so each ")" takes the flag of its own "(": in "if ((a))" the
                // inner one gets false and the outer one true.
                headers.push_back(header);
            } else if (t.text == QLatin1String(")") && !headers.empty()) {
                t.closesHeader = headers.back();
                headers.pop_back();
            }
        }
        tokens.push_back(t);
        i += length;
    }
    return true;
}

bool afterDot(const std::vector<TToken>& tokens, size_t k)
{
    return k > 0 && isPunct(tokens[k - 1], ".");
}

// A name that stands for a variable: not a member, not a word of the language.
bool isVariable(const std::vector<TToken>& tokens, size_t k)
{
    // The bounds check lets callers ask about the token after the last one.
    return k < tokens.size() && tokens[k].kind == TToken::Name && !afterDot(tokens, k)
        && !isReserved(tokens[k]);
}

// Standard functions that read their arguments and change nothing, sorted.
constexpr const char* const kPureFunctions[]
    = { "Boolean", "Number", "String", "Sum", "isFinite", "isNaN", "parseFloat", "parseInt" };
static_assert(isSorted(kPureFunctions), "looked up by halving");
// Calls on objects are matched by these names whatever the object is. A name added here must
// neither change its object nor call a function handed to it: "push" and "sort" change an array,
// and "replace" can call its second argument.
constexpr const char* const kPureMethods[]
    = { "abs", "acos", "asin", "atan", "atan2", "ceil", "charAt", "charCodeAt", "concat", "cos",
          "exp", "floor", "indexOf", "lastIndexOf", "log", "max", "min", "pow", "random", "round",
          "sin", "slice", "sqrt", "substr", "substring", "tan", "toExponential", "toFixed",
          "toLowerCase", "toPrecision", "toString", "toUpperCase", "trim", "valueOf" };
static_assert(isSorted(kPureMethods), "looked up by halving");
// Words that only help to form a value, so they leave a script Plain.
constexpr const char* const kPlainWords[]
    = { "false", "in", "instanceof", "null", "this", "true", "typeof", "void" };
static_assert(isSorted(kPlainWords), "looked up by halving");
// Words that make a script Loops. A reserved word in neither list, such as "function", "new" or
// "return", makes it Open.
constexpr const char* const kLoopWords[]
    = { "break", "continue", "do", "else", "for", "if", "var", "while" };
static_assert(isSorted(kLoopWords), "looked up by halving");

bool isAssignment(const QStringRef& punct)
{
    // A longer operator ending in "=" assigns unless it compares: "+=" and ">>>=" count, "<=" and
    // "!==" don't.
    return punct == QLatin1String("=")
        || (punct.size() >= 2 && punct.endsWith(QLatin1Char('=')) && punct != QLatin1String("==")
            && punct != QLatin1String("!=") && punct != QLatin1String("<=")
            && punct != QLatin1String(">=") && punct != QLatin1String("===")
            && punct != QLatin1String("!=="));
}

// A name that a call may trust: given another value, it could stand for any
// function, also as a member of the global object.
bool isPureName(const TToken& t)
{
    // Both lists count wherever the name stands, so "max" can't be assigned even though it is
    // called as a method.
    return t.kind == TToken::Name
        && (inList(t.text, kPureFunctions) || inList(t.text, kPureMethods));
}

// A variable that a script may set.
bool isWritable(const std::vector<TToken>& tokens, size_t k)
{
    // "x = 1" passes; "max = x" fails by its name and "a.b = 1" because b follows a dot.
    return isVariable(tokens, k) && !isPureName(tokens[k]);
}

// Where a "{" opens a block: after a statement's head, "else", "do", or
// between statements. Anywhere else it is an object, which could carry a
// standard function to be called on it unseen.
bool opensBlock(const std::vector<TToken>& tokens, size_t k)
{
    // At the very start of a program a "{" is a block, as between statements; in "x = {" the token
    // before it makes it an object.
    if (k == 0)
        return true;
    const TToken& p = tokens[k - 1];
    return (isPunct(p, ")") && p.closesHeader) || isWord(p, "else") || isWord(p, "do")
        || isPunct(p, ";") || isPunct(p, "{") || isPunct(p, "}");
}

} // namespace

TScriptShape scriptShape(const QString& program)
{
    std::vector<TToken> tokens;
    if (!tokenize(program, tokens))
        return TScriptShape::Open;
    TScriptShape shape = TScriptShape::Plain;
    // Raises the result and never lowers it; this relies on the enum's values ascending from Plain
    // over Loops.
    const auto needs = [&](TScriptShape s) { shape = std::max(shape, s); };
    for (size_t k = 0; k < tokens.size(); ++k) {
        const TToken& t = tokens[k];
        const TToken* previous = k > 0 ? &tokens[k - 1] : nullptr;
        // Assigned as a plain name it would swap the scope's own prototype,
        // which outlives the evaluation.
        if (isWord(t, "__proto__"))
            return TScriptShape::Open;
        // Behind a dot a reserved word is just a member's name and has no effect of its own.
        if (t.kind == TToken::Name && !afterDot(tokens, k) && isReserved(t)) {
            if (inList(t.text, kLoopWords))
                needs(TScriptShape::Loops);
            else if (!inList(t.text, kPlainWords))
                return TScriptShape::Open;
            // "for (a.b in c)" writes a member.
            if (t.text == QLatin1String("in") && previous
                && (afterDot(tokens, k - 1) || isPunct(*previous, "]") || isPunct(*previous, ")")
                    || isPureName(*previous)))
                return TScriptShape::Open;
            continue;
        }
        // Reading a variable, a member, a number or a string asks for nothing beyond Plain.
        if (t.kind != TToken::Punct)
            continue;
        if (t.text == QLatin1String("(")) {
            if (!previous || !endsOperand(*previous))
                continue; // grouping, or the head of a statement
            // In "f()()" or "a[0]()" no name says which function is called.
            if (previous->kind != TToken::Name)
                return TScriptShape::Open; // a call of a computed value
            // Each form of call has its own list: "Math.max(a, b)" and "parseInt(a)" pass, while a
            // bare "max(a)" and "x.parseInt(a)" don't.
            const bool pure = afterDot(tokens, k - 1) ? inList(previous->text, kPureMethods)
                                                      : inList(previous->text, kPureFunctions);
            if (!pure)
                return TScriptShape::Open;
        } else if (t.text == QLatin1String("{")) {
            if (!opensBlock(tokens, k))
                return TScriptShape::Open;
            needs(TScriptShape::Loops);
        } else if (t.text == QLatin1String("}") || t.text == QLatin1String("[")
            || t.text == QLatin1String("]")) {
            // An index or an array makes a script Loops even when it only reads: "a[0]" is no
            // longer Plain.
            needs(TScriptShape::Loops);
        } else if (isAssignment(t.text)) {
            // The target must be a single writable name. In "a[0] = 1" the token before "=" is
            // "]", so writing an element makes the script Open.
            if (k == 0 || !isWritable(tokens, k - 1))
                return TScriptShape::Open;
            needs(TScriptShape::Loops);
        } else if (t.text == QLatin1String("++") || t.text == QLatin1String("--")) {
            // With an operand before it the operator belongs to that one, as in "a++"; otherwise
            // to the name that follows.
            const bool postfix = previous && endsOperand(*previous);
            // The prefix form also looks one token past the name, since "++a.b" would write a
            // member. The postfix "a.b++" needs no such look: its b follows a dot and isn't
            // writable.
            const bool onVariable = postfix ? k > 0 && isWritable(tokens, k - 1)
                                            : isWritable(tokens, k + 1)
                    && !(k + 2 < tokens.size()
                        && (isPunct(tokens[k + 2], ".") || isPunct(tokens[k + 2], "[")
                            || isPunct(tokens[k + 2], "(")));
            if (!onVariable)
                return TScriptShape::Open;
            needs(TScriptShape::Loops);
        }
    }
    // "20 > 17" ends here as Plain and "x = 1; while (x < 9) x++" as Loops. A program without
    // tokens is Plain.
    return shape;
}
