#pragma once
// The typed forms of a normalised parameter value. Pure: decoding never changes any state.

#include "engine/ParameterIndex.h"

#include <cmath>
#include <cstdint>

namespace engine {

struct DecodedValue {
    float value;     // the normalised value itself (NaN read as 0, held to 0..1)
    int32_t integer; // the scaled integer of the parameter's own range
    bool boolean;    // value >= 0.5
};

// mode is the channel's running mode (0 melody, 1 drum kit): the instrument parameters
// 698..1,805 scale by it. Indexes outside the parameters get the plain forms.
DecodedValue decodeParameter(int32_t index, float x, int32_t mode);

// decodeParameter of a stored parameter classifyStoredParameter has sorted, into d: a program
// change decodes every value of a channel on the audio thread.
void decodeClassifiedParameter(int32_t index, const Classified& c, float x, int32_t mode, DecodedValue& d);

// Rounding of the integer forms: half away from zero for the scaled ranges, half to even
// for the plain ones (so 0.5 is integer 0 while its boolean is true). Inline and without a
// library call below 2^52, where the fraction is exact: a program change rounds every value of
// a channel on the audio thread.
inline int32_t roundHalfAway(double v)
{
    if (!(std::fabs(v) < 0x1p52))
        return static_cast<int32_t>(std::round(v));
    const auto whole = static_cast<int64_t>(v);
    const double fraction = v - static_cast<double>(whole);
    return static_cast<int32_t>(fraction >= 0.5 ? whole + 1 : fraction <= -0.5 ? whole - 1 : whole);
}

inline int32_t roundHalfEven(double v)
{
    if (!(std::fabs(v) < 0x1p52))
        return static_cast<int32_t>(v);
    auto whole = static_cast<int64_t>(v);
    if (static_cast<double>(whole) > v)
        --whole; // down to the floor
    const double fraction = v - static_cast<double>(whole);
    if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0))
        ++whole;
    return static_cast<int32_t>(whole);
}

} // namespace engine
