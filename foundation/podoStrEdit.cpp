/*
 * Editing, comparison, search, wildcard matching and trimming for podoStr, which keeps its text in
 * a narrow form and a char16_t wide form. Each public method asks for one form (getWide or
 * getNarrow with codePageUtf8) and hands its units to a template helper below that works alike on
 * char and char16_t. Results go back through podoStrAccess: whole new texts through set or adopt,
 * in-place edits through edit followed by otherStale for the form edited. Methods taking another
 * podoStr work on the wide form of both, and several return at once when given the same object.
 */
#include "foundation/podoStr.h"

#include "foundation/platform/podoPlatform.h"
#include "foundation/podoStrAccess.h"

#include <cstring>
#include <string>
#include <utility>

using podo::text::length;
using podo::text::lowerAscii;
using podo::text::upperAscii;

namespace {

// Only the ASCII digits 0 to 9 count; digits of other scripts are ordinary units to every caller.
template <typename Ch>
constexpr bool isDigit(Ch c)
{
    return c >= '0' && c <= '9';
}

// The decimal number at `p` (digits, fraction, exponent), read in the "C"
// locale. Only the characters that can belong to such a number are read.
template <typename Ch>
double readNumber(const Ch *p)
{
    // Example: at "12.5e3x" the scan stops before x with n = 6 and the value is 12500. An exponent
    // letter or sign not followed by a digit is left out, so "2e+" reads as 2.
    int n = 0;
    while (isDigit(p[n]))
        ++n;
    if (p[n] == '.') {
        ++n;
        while (isDigit(p[n]))
            ++n;
    }
    if (p[n] == 'e' || p[n] == 'E') {
        int e = n + 1;
        if (p[e] == '+' || p[e] == '-')
            ++e;
        if (isDigit(p[e])) {
            while (isDigit(p[e]))
                ++e;
            n = e;
        }
    }
    // Every scanned unit is an ASCII digit, point, sign or e, so narrowing each char16_t to char
    // keeps it. Up to 63 units fit on the stack; longer runs get a heap string, both with room for
    // the terminator at n.
    char local[64];
    std::string heap;
    char *ascii = local;
    if (n >= int(sizeof local)) {
        heap.resize(size_t(n) + 1);
        ascii = heap.data();
    }
    for (int i = 0; i < n; ++i)
        ascii[i] = char(p[i]);
    ascii[n] = 0;
    return podo::platform::parseDoubleC(ascii, nullptr);
}

// Units compare unsigned in the wide form and signed in the narrow form.
inline int unitValue(char c)
{
    // Narrow bytes from 0x80 up become negative here, so any non-ASCII character sorts before
    // every ASCII one in compare, while compareFolded reads the same bytes unsigned.
    return static_cast<signed char>(c);
}

inline int unitValue(char16_t c)
{
    return c;
}

// How many units both comparisons look at: a missing first text reads as empty, and a count
// of 0 covers the longer text.
template <typename Ch>
int comparedCount(const Ch *&a, const Ch *b, int count)
{
    // a is taken by reference, so the caller goes on with the empty text in place of null.
    // Example: "abc" against "abcde" with count 0 compares 5 units, so the shorter text's
    // terminator takes part and it compares smaller.
    static const Ch empty[1] = {0};
    if (!a)
        a = empty;
    if (count == 0) {
        const int la = length(a), lb = length(b);
        count = la > lb ? la : lb;
    }
    return count;
}

template <typename Ch>
int naturalCompare(const Ch *a, const Ch *b, int count)
{
    // A null second text makes the first compare greater, even when the first is empty or null.
    if (!b)
        return 1;
    count = comparedCount(a, b, count);
    for (int i = 0; i < count; ++i) {
        // Where both texts hold a digit at the same place, the numbers from there are compared by
        // value, fraction included, so "file9" sorts before "file10" and "1.5" after "1.25". Equal
        // values fall through to the unit comparison and the loop goes on unit by unit, so "07"
        // and "7" still differ, '0' being below '7'.
        if (isDigit(a[i]) && isDigit(b[i])) {
            const double x = readNumber(a + i), y = readNumber(b + i);
            if (x < y || x != x || y != y)
                return -1;
            if (x > y)
                return 1;
        }
        const int ca = unitValue(a[i]), cb = unitValue(b[i]);
        if (ca < cb)
            return -1;
        if (ca > cb)
            return 1;
        if (!a[i])
            break; // both texts ended within the count
    }
    return 0;
}

inline int foldedValue(char c)
{
    // Folding goes through lowerAscii and narrow units are then read unsigned, unlike in
    // unitValue, so the two comparisons can order non-ASCII text differently.
    return static_cast<unsigned char>(lowerAscii(c));
}

inline int foldedValue(char16_t c)
{
    return lowerAscii(c);
}

template <typename Ch>
int compareFolded(const Ch *a, const Ch *b, int count)
{
    // A null second text makes the first compare greater, as in naturalCompare.
    if (!b)
        return 1;
    count = comparedCount(a, b, count);
    // The terminators take part, so a text that ends first compares smaller.
    for (int i = 0; i < count; ++i) {
        const int ca = foldedValue(a[i]), cb = foldedValue(b[i]);
        // The result is the difference of the folded units: "abc" against "abd" gives 'c' - 'd' =
        // -1, and "ab" against "abc" gives 0 - 'c'.
        if (ca != cb)
            return ca - cb;
        if (!ca)
            break;
    }
    return 0;
}

template <typename Ch>
bool sameUnit(Ch a, Ch b, bool noCase)
{
    // Case is ignored through upperAscii; find, replace and wildcard matching all use this test.
    return noCase ? upperAscii(a) == upperAscii(b) : a == b;
}

template <typename Ch>
int findIn(const Ch *text, const Ch *what, int start, bool noCase)
{
    // A null text or pattern is never found.
    if (!text || !what)
        return -1;
    const int n = length(text), m = length(what);
    if (start < 0)
        start = 0;
    if (start > n)
        return -1;
    // A plain scan from each position, up to n × m unit tests. An empty pattern is found at start
    // itself, e.g. 3 in "abcde" from start 3; a negative start counts from 0, and a start past the
    // end finds nothing.
    for (int i = start; i + m <= n; ++i) {
        int k = 0;
        while (k < m && sameUnit(text[i + k], what[k], noCase))
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

template <typename Ch>
int replaceIn(podoStr &s, const Ch *find, const Ch *replacement, int most, bool noCase)
{
    const int f = length(find);
    if (f == 0)
        return 0; // nothing to look for: the text stays as it is
    // A limit below 1 acts as 1, so most 0 still replaces the first match.
    if (most < 1)
        most = 1;
    const int r = length(replacement);
    const Ch *text = podoStrAccess::text(s, Ch());
    // The result is built apart and set only at the end, so s stays whole while it is searched.
    // Searching resumes after each replaced match, never inside the inserted text: replacing "a"
    // by "aa" in "aa" gives "aaaa" and returns 2; "a-b-c" with "-" by "+" and most 1 gives
    // "a+b-c".
    std::basic_string<Ch> result;
    int count = 0, at = 0;
    for (;;) {
        // Once count reaches most, d is forced to -1 and the rest of the text is copied unchanged.
        const int d = count < most ? findIn(text, find, at, noCase) : -1;
        if (d < 0)
            break;
        result.append(text + at, size_t(d - at));
        if (r)
            result.append(replacement, size_t(r));
        at = d + f;
        ++count;
    }
    result.append(text + at);
    podoStrAccess::set(s, result.c_str(), int(result.size()));
    return count;
}

template <typename Ch>
int replaceEach(podoStr &s, const Ch *set, const Ch *replacement, int most)
{
    // Each character of the set is replaced in its own pass, in set order, with most applying to
    // each pass on its own; the count returned is their sum. A later pass also sees text an
    // earlier one inserted: set "ab" with replacement "ba" turns "a" into "ba" and then "baa",
    // returning 2.
    int count = 0;
    if (!set)
        return 0;
    // The set is copied: replacing may change the text it points into.
    const std::basic_string<Ch> chars(set);
    for (Ch c : chars) {
        const Ch one[2] = {c, 0};
        count += replaceIn(s, one, replacement, most, false);
    }
    return count;
}

// '*' matches any run, '?' one character; iterative, backtracking to the
// last '*' only, so several '*' cost no more than one.
template <typename Ch>
bool wildcardMatch(const Ch *text, const Ch *pattern, bool noCase)
{
    // A null text or pattern matches nothing; an empty pattern matches only an empty text.
    if (!text || !pattern)
        return false;
    // star is the last '*' seen and resume the text position it was last tried against; on a
    // mismatch the '*' takes one more unit and matching restarts just after it. Example: "a*c"
    // against "abbc" lets the star cover "", then "b", then "bb" before c meets c.
    const Ch *star = nullptr, *resume = nullptr;
    while (*text) {
        if (*pattern == '*') {
            star = pattern++;
            resume = text;
        } else if (*pattern && (*pattern == '?' || sameUnit(*pattern, *text, noCase))) {
            ++pattern;
            ++text;
        } else if (star) {
            pattern = star + 1;
            text = ++resume;
        } else {
            return false;
        }
    }
    // The text is used up, so only '*' may remain, each matching nothing: "ab*" matches "ab".
    while (*pattern == '*')
        ++pattern;
    return !*pattern;
}

template <typename Ch>
podoStr &appendText(podoStr &s, const Ch *text, int n)
{
    // n is a count, not read up to a terminator, so appendChar can pass the address of a single
    // unit. The string's own text is read before adopt replaces its buffer; when newBuffer returns
    // null the string is left as it was.
    const Ch *own = podoStrAccess::text(s, Ch());
    const int ownLength = length(own);
    Ch *joined = podoStrAccess::newBuffer(ownLength + n, Ch());
    if (!joined)
        return s;
    std::char_traits<Ch>::copy(joined, own, size_t(ownLength));
    std::char_traits<Ch>::copy(joined + ownLength, text, size_t(n));
    podoStrAccess::adopt(s, joined, ownLength + n);
    return s;
}

template <typename Ch>
Ch *copyOut(const Ch *text, Ch *buffer, int start, int count)
{
    // A null buffer is returned as it came. start is clamped into 0 to the length. A negative
    // count copies the rest with its terminator; otherwise at most count units are copied and
    // buffer is zeroed up to and including buffer[count], so it needs count + 1 units: "hello"
    // from 3 with count 4 gives 'l', 'o' and three zeros.
    if (!buffer)
        return buffer;
    const int n = length(text);
    if (start < 0)
        start = 0;
    if (start > n)
        start = n;
    if (count < 0) {
        std::char_traits<Ch>::copy(buffer, text + start, size_t(n - start) + 1);
        return buffer;
    }
    int i = 0;
    for (; i < count && text[start + i]; ++i)
        buffer[i] = text[start + i];
    for (; i <= count; ++i)
        buffer[i] = 0;
    return buffer;
}

template <typename Ch>
void trimLeftOne(podoStr &s, Ch c)
{
    Ch *text = podoStrAccess::edit(s, Ch());
    const int n = length(text);
    // An empty text or the terminator unit 0 trims nothing.
    if (n == 0 || c == 0)
        return;
    int i = 0;
    while (i < n && text[i] == c)
        ++i;
    // A text made only of c stays as it is.
    if (i >= 1 && i < n) {
        // move, not copy, because source and target overlap; the terminator moves with the text.
        std::char_traits<Ch>::move(text, text + i, size_t(n - i) + 1);
        podoStrAccess::otherStale(s, Ch());
    }
}

template <typename Ch>
void trimRightOne(podoStr &s, Ch c)
{
    Ch *text = podoStrAccess::edit(s, Ch());
    if (!text || c == 0)
        return;
    int n = length(text);
    bool removed = false;
    // Units are cleared from the end one at a time. Unlike trimLeftOne, a text made only of c ends
    // up empty here, so trimChar('x') on "xxx" leaves an empty text.
    while (n > 0 && text[n - 1] == c) {
        text[--n] = 0;
        removed = true;
    }
    if (removed)
        podoStrAccess::otherStale(s, Ch());
}

template <typename Ch, typename One>
void trimSet(podoStr &s, const Ch *set, One one)
{
    // A null or empty set trims nothing.
    if (!set || !*set)
        return;
    const std::basic_string<Ch> chars(set);
    // Passes over the whole set repeat until one changes no length, since removing one character
    // can bare another: trimming " \t x" on the left with the set " \t" takes three passes to
    // reach "x".
    for (;;) {
        const int before = length(podoStrAccess::text(s, Ch()));
        for (Ch c : chars)
            one(s, c);
        if (length(podoStrAccess::text(s, Ch())) == before)
            break;
    }
}

template <typename Ch>
void swapWithBuffer(podoStr &s, Ch *buffer)
{
    if (!buffer)
        return;
    // The former text is copied out before set replaces it, then written into the caller's buffer
    // with its terminator, so the buffer must hold the former text plus one unit.
    const std::basic_string<Ch> former(podoStrAccess::text(s, Ch()));
    podoStrAccess::set(s, buffer, -1);
    std::char_traits<Ch>::copy(buffer, former.c_str(), former.size() + 1);
}

} // namespace

// ---- copying out -----------------------------------------------------------

char16_t *podoStr::copyWideTo(char16_t *buffer, int start, int count) const
{
    // Copies from the codePageUtf8 form; copyOut sets the rules for start, count and the room the
    // buffer needs.
    return copyOut(getWide(podo::codePageUtf8), buffer, start, count);
}

char *podoStr::copyNarrowTo(char *buffer, int start, int count) const
{
    return copyOut(getNarrow(podo::codePageUtf8), buffer, start, count);
}

char16_t *podoStr::copyWideTo(char16_t *buffer) const
{
    return copyWideTo(buffer, 0, -1);
}

char *podoStr::copyNarrowTo(char *buffer) const
{
    return copyNarrowTo(buffer, 0, -1);
}

// ---- appending -------------------------------------------------------------

podoStr &podoStr::appendChar(char16_t c)
{
    // The unit 0 is never appended; the string comes back unchanged.
    return c ? appendText(*this, &c, 1) : *this;
}

podoStr &podoStr::appendChar(char c)
{
    return c ? appendText(*this, &c, 1) : *this;
}

podoStr &podoStr::append(const char16_t *text)
{
    // A null text appends nothing.
    return text ? appendText(*this, text, podo::text::length(text)) : *this;
}

podoStr &podoStr::append(const char *text)
{
    return text ? appendText(*this, text, podo::text::length(text)) : *this;
}

podoStr &podoStr::append(const podoStr &other)
{
    // When other is this string, its buffer is read before it is replaced.
    const char16_t *text = other.getWide(podo::codePageUtf8);
    return appendText(*this, text, podo::text::length(text));
}

podoStr podoStr::operator+(char16_t c) const
{
    // The result is a copy with the text appended; this string is not changed.
    podoStr result(*this);
    result.appendChar(c);
    return result;
}

podoStr podoStr::operator+(char c) const
{
    podoStr result(*this);
    result.appendChar(c);
    return result;
}

podoStr podoStr::operator+(const char16_t *text) const
{
    podoStr result(*this);
    result.append(text);
    return result;
}

podoStr podoStr::operator+(const char *text) const
{
    podoStr result(*this);
    result.append(text);
    return result;
}

podoStr podoStr::operator+(const podoStr &other) const
{
    podoStr result(*this);
    result.append(other);
    return result;
}

podoStr &podoStr::operator+=(char16_t c)
{
    return appendChar(c);
}

podoStr &podoStr::operator+=(char c)
{
    return appendChar(c);
}

podoStr &podoStr::operator+=(const char16_t *text)
{
    return append(text);
}

podoStr &podoStr::operator+=(const char *text)
{
    return append(text);
}

podoStr &podoStr::operator+=(const podoStr &other)
{
    return append(other);
}

// ---- comparison ------------------------------------------------------------

int podoStr::compare(const char16_t *text, int count) const
{
    return naturalCompare(getWide(podo::codePageUtf8), text, count);
}

int podoStr::compare(const char *text, int count) const
{
    return naturalCompare(getNarrow(podo::codePageUtf8), text, count);
}

int podoStr::compare(const podoStr &other, int count) const
{
    // An object compared with itself gives 0 at once.
    if (&other == this)
        return 0;
    return naturalCompare(getWide(podo::codePageUtf8), other.getWide(podo::codePageUtf8), count);
}

int podoStr::compareNoCase(const char16_t *text, int count) const
{
    return compareFolded(getWide(podo::codePageUtf8), text, count);
}

int podoStr::compareNoCase(const char *text, int count) const
{
    return compareFolded(getNarrow(podo::codePageUtf8), text, count);
}

int podoStr::compareNoCase(const podoStr &other, int count) const
{
    if (&other == this)
        return 0;
    return compareFolded(getWide(podo::codePageUtf8), other.getWide(podo::codePageUtf8), count);
}

bool podoStr::startsWith(const char16_t *text) const
{
    // The count is the prefix's length, so only that many units of this text are compared; a null
    // prefix gives false.
    return text && compare(text, podo::text::length(text)) == 0;
}

bool podoStr::startsWith(const char *text) const
{
    return text && compare(text, podo::text::length(text)) == 0;
}

bool podoStr::startsWith(const podoStr &other) const
{
    // Every text starts with itself.
    if (&other == this)
        return true;
    const char16_t *text = other.getWide(podo::codePageUtf8);
    return compare(text, podo::text::length(text)) == 0;
}

// Each operator compares the whole texts (count 0) in compare's number-aware order, so "a10" >
// "a9" holds.
#define PODO_COMPARISON(op)                                                                                            \
    bool podoStr::operator op(const char16_t *text) const { return compare(text, 0) op 0; }                            \
    bool podoStr::operator op(const char *text) const { return compare(text, 0) op 0; }                                \
    bool podoStr::operator op(const podoStr &other) const { return compare(other, 0) op 0; }
PODO_COMPARISON(==)
PODO_COMPARISON(!=)
PODO_COMPARISON(<)
PODO_COMPARISON(>)
PODO_COMPARISON(<=)
PODO_COMPARISON(>=)
#undef PODO_COMPARISON

// ---- search ----------------------------------------------------------------

int podoStr::find(const char16_t *text, int start) const
{
    return findIn(getWide(podo::codePageUtf8), text, start, false);
}

int podoStr::find(const char *text, int start) const
{
    return findIn(getNarrow(podo::codePageUtf8), text, start, false);
}

int podoStr::find(const podoStr &other, int start) const
{
    // A text holds itself only at position 0, so any later start finds nothing.
    if (&other == this)
        return start <= 0 ? 0 : -1;
    return findIn(getWide(podo::codePageUtf8), other.getWide(podo::codePageUtf8), start, false);
}

int podoStr::findNoCase(const char16_t *text, int start) const
{
    return findIn(getWide(podo::codePageUtf8), text, start, true);
}

int podoStr::findNoCase(const char *text, int start) const
{
    return findIn(getNarrow(podo::codePageUtf8), text, start, true);
}

int podoStr::findNoCase(const podoStr &other, int start) const
{
    if (&other == this)
        return start <= 0 ? 0 : -1;
    return findIn(getWide(podo::codePageUtf8), other.getWide(podo::codePageUtf8), start, true);
}

// ---- replacing -------------------------------------------------------------

int podoStr::replace(const char16_t *find, const char16_t *replacement, int most)
{
    // Returns how many matches were replaced; replaceIn sets the rules for most and for text
    // inserted by a replacement.
    return replaceIn(*this, find, replacement, most, false);
}

int podoStr::replace(const char *find, const char *replacement, int most)
{
    return replaceIn(*this, find, replacement, most, false);
}

int podoStr::replaceNoCase(const char16_t *find, const char16_t *replacement, int most)
{
    return replaceIn(*this, find, replacement, most, true);
}

int podoStr::replaceNoCase(const char *find, const char *replacement, int most)
{
    return replaceIn(*this, find, replacement, most, true);
}

int podoStr::replaceChars(const char16_t *set, const char16_t *replacement, int most)
{
    return replaceEach(*this, set, replacement, most);
}

int podoStr::replaceChars(const char *set, const char *replacement, int most)
{
    return replaceEach(*this, set, replacement, most);
}

// ---- wildcard match --------------------------------------------------------

bool podoStr::matches(const char16_t *pattern) const
{
    return wildcardMatch(getWide(podo::codePageUtf8), pattern, false);
}

bool podoStr::matches(const char *pattern) const
{
    return wildcardMatch(getNarrow(podo::codePageUtf8), pattern, false);
}

bool podoStr::matches(const podoStr &pattern) const
{
    return wildcardMatch(getWide(podo::codePageUtf8), pattern.getWide(podo::codePageUtf8), false);
}

bool podoStr::matchesNoCase(const char16_t *pattern) const
{
    return wildcardMatch(getWide(podo::codePageUtf8), pattern, true);
}

bool podoStr::matchesNoCase(const char *pattern) const
{
    return wildcardMatch(getNarrow(podo::codePageUtf8), pattern, true);
}

bool podoStr::matchesNoCase(const podoStr &pattern) const
{
    return wildcardMatch(getWide(podo::codePageUtf8), pattern.getWide(podo::codePageUtf8), true);
}

// ---- tests of the text -----------------------------------------------------

bool podoStr::isPlainName(bool letterFirst) const
{
    const char *text = getNarrow(podo::codePageUtf8);
    // An empty or absent text counts as plain.
    if (!text || !*text)
        return true;
    // Only ASCII letters, digits, '-', '.' and '_' pass; with letterFirst the first unit must be a
    // letter, so "1a" fails while "a-1.b_c" passes.
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (letterFirst && !isLetter(text[0]))
        return false;
    for (const char *p = text; *p; ++p)
        if (!isLetter(*p) && !isDigit(*p) && *p != '-' && *p != '.' && *p != '_')
            return false;
    return true;
}

// ---- in-place changes ------------------------------------------------------

podoStr &podoStr::makeUpper()
{
    // Both valid forms change alike, so they keep agreeing.
    if (narrowValid)
        for (char *p = narrow; *p; ++p)
            *p = upperAscii(*p);
    if (wideValid)
        for (char16_t *p = wide; *p; ++p)
            *p = upperAscii(*p);
    return *this;
}

podoStr &podoStr::trimLeftChar(char16_t c)
{
    trimLeftOne(*this, c);
    return *this;
}

podoStr &podoStr::trimLeftChar(char c)
{
    trimLeftOne(*this, c);
    return *this;
}

podoStr &podoStr::trimRightChar(char16_t c)
{
    trimRightOne(*this, c);
    return *this;
}

podoStr &podoStr::trimRightChar(char c)
{
    trimRightOne(*this, c);
    return *this;
}

podoStr &podoStr::trimLeft(const char16_t *set)
{
    trimSet(*this, set, [](podoStr &s, char16_t c) { trimLeftOne(s, c); });
    return *this;
}

podoStr &podoStr::trimLeft(const char *set)
{
    trimSet(*this, set, [](podoStr &s, char c) { trimLeftOne(s, c); });
    return *this;
}

podoStr &podoStr::trimRight(const char16_t *set)
{
    trimSet(*this, set, [](podoStr &s, char16_t c) { trimRightOne(s, c); });
    return *this;
}

podoStr &podoStr::trimRight(const char *set)
{
    trimSet(*this, set, [](podoStr &s, char c) { trimRightOne(s, c); });
    return *this;
}

podoStr &podoStr::trimChar(char16_t c)
{
    return trimLeftChar(c).trimRightChar(c);
}

podoStr &podoStr::trimChar(char c)
{
    return trimLeftChar(c).trimRightChar(c);
}

podoStr &podoStr::trim(const char16_t *set)
{
    // Left then right, each repeating over the set as trimSet does.
    return trimLeft(set).trimRight(set);
}

podoStr &podoStr::trim(const char *set)
{
    return trimLeft(set).trimRight(set);
}

podoStr &podoStr::swap(char16_t *buffer)
{
    // The buffer receives the former text and the string takes the buffer's; swapWithBuffer sets
    // the room the buffer needs.
    swapWithBuffer(*this, buffer);
    return *this;
}

podoStr &podoStr::swap(char *buffer)
{
    swapWithBuffer(*this, buffer);
    return *this;
}

podoStr &podoStr::swap(podoStr &other)
{
    // Exchanging the buffers exchanges the texts, with both forms as they were.
    if (&other != this) {
        std::swap(narrow, other.narrow);
        std::swap(narrowValid, other.narrowValid);
        std::swap(narrowStored, other.narrowStored);
        std::swap(wide, other.wide);
        std::swap(wideValid, other.wideValid);
        std::swap(wideStored, other.wideStored);
    }
    return *this;
}
