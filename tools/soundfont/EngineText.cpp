#include "tools/soundfont/EngineText.h"

#include "engine/ParameterIndex.h"
#include "engine/ParameterText.h"

namespace sfconv {

// Channel parameters read their text alike on every channel; the LFO rate is given in hertz.
bool engineValueFromText(int local, bool drum, const std::string &text, float &value)
{
  return engine::parameterValueFromText(engine::parameterIndex(0, local), text.c_str(), drum ? 1 : 0, false, &value);
}

std::string engineTextOfValue(int local, bool drum, float value)
{
  char text[engine::kParameterTextSize] = {};
  const engine::DisplayRequest request =
      engine::parameterDisplayText(engine::parameterIndex(0, local), value, drum ? 1 : 0, false, text);
  return request.source == engine::DisplaySource::complete ? std::string(text) : std::string();
}

} // namespace sfconv
