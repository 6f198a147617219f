#include "editor/ScalaFile.h"

#include "engine/ParameterText.h"
#include "engine/ProgramBlock.h"
#include "engine/Temperaments.h"
#include "engine/Quorix.h"
#include "engine/FileBackup.h"
#include "foundation/podoFile.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace scalaFile {

namespace {

constexpr double centsPerLog = 1731.2340490667561; // 1200 / ln 2

std::string fileNameOf(const std::string &path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trimmed(const std::string &text)
{
    const char *const blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The pitch of one line in cents: a number with a "." is cents, anything else a ratio "n/d" or "n".
double pitchCents(const std::string &line)
{
    const char *text = line.c_str();
    if (line.find('.') != std::string::npos)
        return std::strtod(text, nullptr);
    double ratio;
    const size_t slash = line.find('/');
    if (slash != std::string::npos) {
        const double numerator = slash == 0 ? 1.0 : std::strtod(text, nullptr);
        const double denominator = std::strtod(text + slash + 1, nullptr);
        ratio = numerator / denominator;
    } else {
        ratio = std::strtod(text, nullptr);
    }
    return std::log(ratio) * centsPerLog;
}

// Whole cents from the equal-tempered pitch k x 100, held to -50..+50; an interval that is no pitch at
// all (zero, negative, a zero denominator) stays on the equal-tempered pitch.
int32_t offsetOf(double cents, int32_t k)
{
    if (!std::isfinite(cents))
        return 0;
    const double offset = std::round(cents) - 100.0 * k;
    return int32_t(std::clamp(offset, -50.0, 50.0));
}

// One line of a Scala file, ended in CR LF as text files of the editor are.
__attribute__((format(printf, 2, 3))) void appendLine(std::string &text, const char *format, ...)
{
    va_list values, again;
    va_start(values, format);
    va_copy(again, values);
    const int n = std::vsnprintf(nullptr, 0, format, values);
    va_end(values);
    if (n > 0) {
        const size_t at = text.size();
        text.resize(at + size_t(n) + 1);
        std::vsnprintf(text.data() + at, size_t(n) + 1, format, again);
        text.resize(at + size_t(n));
    }
    va_end(again);
    text += "\r\n";
}

} // namespace

int32_t writeScalaFile(Quorix *engine, const podoStr &path)
{
    if (!engine)
        return 3;
    TuningBlock tuning{};
    engine->getTuningBlock(&tuning);
    const int32_t t = std::clamp(tuning.temperament, 0, 15);
    // Every line ends in CR LF; the text is put in place whole, so an interrupted save keeps the old file.
    std::string text;
    appendLine(text, "! %s", fileNameOf(path.getNarrow()).c_str());
    appendLine(text, "!");
    appendLine(text, "%s%s(exported by %s %s)", t < 8 ? engine::temperamentNames[t] : "", t < 8 ? " " : "", "Kestrane",
               "Quorix");
    appendLine(text, "!");
    appendLine(text, " %d\t\tthe number of notes", 12);
    appendLine(text, "!");
    for (int32_t n = 1; n <= 12; ++n)
        appendLine(text, " %4d.0\t%s", 100 * n + tuning.offsets[n % 12], engine::noteNames[n % 12]);
    return engine::replaceUserFile(path, text.data(), text.size()) == 0 ? 0 : 3;
}

int32_t readScalaFile(Quorix *engine, const podoStr &path)
{
    if (!engine)
        return 1;
    TuningBlock tuning{};
    engine->getTuningBlock(&tuning);
    if (tuning.temperament < 8)
        return 1;
    podoFile file;
    if (file.open(path, podoFileFlags::read | podoFileFlags::textStream | podoFileFlags::fileOnly) != 0)
        return 3;
    for (int32_t p = 0; p < 12; ++p)
        engine->setTuningOffset(p, 0);
    int32_t lines = 0, pitches = 0, declared = 1;
    podoStr line;
    while (!file.isEnd() && pitches < std::min(declared, 12)) {
        if (file.readLine(&line) == 0)
            continue; // empty lines are not counted
        const std::string text = trimmed(std::string(line.getNarrow()));
        if (!text.empty() && text[0] == '!')
            continue;
        if (lines == 1) {
            if (!text.empty())
                declared = int32_t(std::clamp(std::strtol(text.c_str(), nullptr, 10), -1L, 1000L));
        } else if (lines >= 2 && !text.empty()) {
            ++pitches;
            engine->setTuningOffset(pitches % 12, offsetOf(pitchCents(text), pitches));
        }
        ++lines;
    }
    file.close();
    return 0;
}

} // namespace scalaFile
