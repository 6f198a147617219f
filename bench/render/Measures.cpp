/*
 * Measures rendered stereo audio so it can be compared with a reference: loudness through
 * libebur128, peaks, levels, balance and mid/side power, steady pitch, spectral centroid, the lag
 * between the sides' attacks, how much each partial loses when folded to mono, the shift between
 * two log-frequency spectra, and how long a sound rings or takes to release. Pitch goes from
 * periodOf to estimateF0 to heldPitch to heldStereoPitch to comparedPitches. Spectra come from one
 * local radix-2 transform. VoiceStarts keeps a handle-sorted record across blocks that each look()
 * call replaces. NoteOffChecks works out, once from a MIDI event list, when each note-off should
 * be checked and which pedal lifts come before that.
 */
#include "bench/render/Measures.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>

namespace qbench {

namespace {

// Silence in decibels: results with no power return this rather than NaN.
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();

// A power ratio in decibels, for example 0.01 gives -20 dB; zero or negative power gives minus
// infinity.
double toDb(double power) { return power > 0 ? 10.0 * std::log10(power) : minusInfinity; }

// Squared difference of x against itself shifted by `lag`, over `width` samples.
double difference(const float *x, size_t width, size_t lag)
{
  // Reads x[0, width + lag), so the caller must leave that many samples; periodOf's width n -
  // maxLag - 1 with lags up to maxLag + 1 reaches exactly x[n - 1].
  double sum = 0;
  for (size_t j = 0; j < width; ++j) {
    const double d = double(x[j]) - double(x[j + lag]);
    sum += d * d;
  }
  return sum;
}

// Offset in (-0.5, 0.5) of the minimum of a parabola through three neighbouring values.
double parabolaOffset(double before, double at, double after)
{
  const double curve = before - 2 * at + after;
  // The vertex of the parabola, for example before 0.4, at 0.1, after 0.2: curve 0.4, offset 0.5 *
  // 0.2 / 0.4 = 0.25. A flat or upward-bulging curve gets no refinement.
  return curve > 0 ? std::clamp(0.5 * (before - after) / curve, -0.5, 0.5) : 0.0;
}

} // namespace

double integratedLoudness(const Stereo &audio)
{
  // Integrated loudness (mode I) in LUFS; a failed init or a non-finite result, as when every
  // block is gated out as silence, gives minus infinity.
  ebur128_state *state = ebur128_init(2, unsigned(audio.rate), EBUR128_MODE_I);
  if (!state) return minusInfinity;
  // The library takes interleaved frames, so the audio goes in 4096-frame chunks through one
  // reused buffer, passing only the n frames filled.
  std::vector<float> interleaved(2 * 4096);
  for (size_t at = 0; at < audio.frames(); at += 4096) {
    const size_t n = std::min<size_t>(4096, audio.frames() - at);
    for (size_t i = 0; i < n; ++i) {
      interleaved[2 * i] = audio.left[at + i];
      interleaved[2 * i + 1] = audio.right[at + i];
    }
    ebur128_add_frames_float(state, interleaved.data(), n);
  }
  double loudness = minusInfinity;
  if (ebur128_loudness_global(state, &loudness) != EBUR128_SUCCESS || !std::isfinite(loudness))
    loudness = minusInfinity;
  // The state is destroyed on every path that got past init.
  ebur128_destroy(&state);
  return loudness;
}

Peaks peaks(const Stereo &audio)
{
  // Takes the largest magnitude over both channels and counts each sample of either channel beyond
  // full scale 1.0.
  Peaks p;
  for (const std::vector<float> *channel : {&audio.left, &audio.right})
    for (float v : *channel) {
      const double a = std::fabs(double(v));
      p.peak = std::max(p.peak, a);
      if (a > 1.0) ++p.overFullScale;
    }
  return p;
}

double levelDb(const Stereo &audio, size_t begin, size_t end)
{
  // Mean power per sample over both channels, with end clipped to the audio; for example a
  // full-scale sine on both sides has mean power 0.5, giving about -3 dB. An empty range is minus
  // infinity.
  end = std::min(end, audio.frames());
  if (begin >= end) return minusInfinity;
  double sum = 0;
  for (size_t i = begin; i < end; ++i)
    sum += double(audio.left[i]) * audio.left[i] + double(audio.right[i]) * audio.right[i];
  return toDb(sum / (2.0 * double(end - begin)));
}

double balanceDb(const Stereo &audio, size_t begin, size_t end)
{
  // Left over right power in dB: both silent (or an empty range) gives 0, only the right silent
  // gives +infinity, only the left silent gives minus infinity through toDb.
  end = std::min(end, audio.frames());
  double l = 0, r = 0;
  for (size_t i = begin; i < end; ++i) {
    l += double(audio.left[i]) * audio.left[i];
    r += double(audio.right[i]) * audio.right[i];
  }
  if (l <= 0 && r <= 0) return 0;
  if (r <= 0) return std::numeric_limits<double>::infinity();
  return toDb(l / r);
}

SideMid sideMid(const Stereo &audio, size_t begin, size_t end)
{
  SideMid out;
  end = std::min(end, audio.frames());
  for (size_t i = begin; i < end; ++i) {
    // Halved sums: a signal on one side only has mid equal to side (0 dB), and identical channels
    // have no side at all.
    const double m = 0.5 * (double(audio.left[i]) + audio.right[i]);
    const double s = 0.5 * (double(audio.left[i]) - audio.right[i]);
    out.mid += m * m;
    out.side += s * s;
  }
  return out;
}

double SideMid::db() const
{
  // With no mid, side-only audio is +infinity and total silence is NaN; sideMidDb below turns that
  // silence into minus infinity.
  if (mid <= 0) return side > 0 ? std::numeric_limits<double>::infinity() : std::nan("");
  return toDb(side / mid);
}

double sideMidDb(const Stereo &audio)
{
  const SideMid s = sideMid(audio, 0, audio.frames());
  return s.mid <= 0 && s.side <= 0 ? minusInfinity : s.db();
}

namespace {

// The pitch of x[0, n) as estimateF0 gives it, without the check that it holds over the span.
Pitch periodOf(const float *x, size_t n, double rate, double minHz, double maxHz)
{
  Pitch out;
  // The lag range comes from the frequency limits, for example rate 48000, maxHz 2000, minHz 50
  // gives lags 24 to 960. That needs n of at least 1922 and more than two lags between the bounds,
  // or the returned Pitch is left as default-constructed.
  const size_t minLag = std::max<size_t>(2, size_t(std::floor(rate / maxHz)));
  const size_t maxLag = size_t(std::ceil(rate / minHz));
  if (n < 2 * maxLag + 2 || minLag + 2 >= maxLag) return out;
  // Leaves room for the longest lag, maxLag + 1, that the loop below reads.
  const size_t width = n - maxLag - 1;

  // Cumulative-mean-normalised difference: near 0 at the period, near 1 for noise.
  std::vector<double> normalised(maxLag + 2, 1.0);
  double running = 0;
  // Each lag's difference is divided by the mean of the differences up to it, so noise stays near
  // 1 and normalised[0] keeps its 1.
  for (size_t lag = 1; lag <= maxLag + 1; ++lag) {
    const double d = difference(x, width, lag);
    running += d;
    normalised[lag] = running > 0 ? d * double(lag) / running : 1.0;
  }
  // The first dip under the threshold (the shortest period), then down to its bottom.
  constexpr double threshold = 0.15;
  size_t best = 0;
  // Scans upward from the shortest allowed period, so a dip at twice the period is never preferred
  // to the first one that crosses.
  for (size_t lag = minLag; lag <= maxLag; ++lag)
    if (normalised[lag] < threshold) {
      while (lag + 1 <= maxLag && normalised[lag + 1] < normalised[lag]) ++lag;
      best = lag;
      break;
    }
  // No clear dip: report the deepest one, but not as periodic. A shorter lag that comes near the
  // threshold (a weak fundamental under its octave, or partials that fit another period about
  // as well) leaves the period in doubt, so that is not clear either.
  out.periodic = best != 0;
  // Any earlier local minimum under twice the threshold (0.3) marks the period as doubtful; lag -
  // 1 stays at least 1 because minLag is at least 2.
  for (size_t lag = minLag; out.periodic && lag < best; ++lag)
    if (normalised[lag] < 2 * threshold && normalised[lag] <= normalised[lag - 1] && normalised[lag] <= normalised[lag + 1])
      out.periodic = false;
  // With no dip under the threshold, the deepest lag is still used for hz, but periodic stays
  // false.
  if (best == 0) {
    best = minLag;
    for (size_t lag = minLag; lag <= maxLag; ++lag)
      if (normalised[lag] < normalised[best]) best = lag;
  }
  // best lies in [minLag, maxLag], so best - 1 is at least 1 and best + 1 is at most maxLag + 1,
  // both inside normalised.
  double period = double(best) + parabolaOffset(normalised[best - 1], normalised[best], normalised[best + 1]);

  // A lag of many periods pins the period down to a small fraction of a sample; doubling the
  // count each step keeps the search within a third of a period of the right multiple.
  const size_t span = n / 2;
  // The multiples tried are 2, 4, 8 and so on, while one more period still fits in half of x; for
  // example, period 100 with n 48000 tries up to 128 periods (12900 < 24000), and 256 would need
  // 25700.
  for (size_t periods = 2; period * double(periods) + period < double(span); periods *= 2) {
    const size_t centre = size_t(std::lround(period * double(periods)));
    // Searches a third of a period either side of the predicted multiple, at least one sample.
    const size_t reach = std::max<size_t>(1, size_t(period / 3));
    // Shortens the compared width so the last lag read, centre + reach + 1 for the neighbour,
    // still stays within x.
    const size_t w = n - (centre + reach + 2);
    size_t at = centre - reach;
    double lowest = difference(x, w, at);
    for (size_t lag = at + 1; lag <= centre + reach; ++lag) {
      const double d = difference(x, w, lag);
      if (d < lowest) {
        lowest = d;
        at = lag;
      }
    }
    // On a stop here the period keeps the value refined at the previous multiple.
    if (at == centre - reach || at == centre + reach) break; // no dip inside: not steady enough
    const double refined = double(at) + parabolaOffset(difference(x, w, at - 1), lowest, difference(x, w, at + 1));
    // The refined lag spans `periods` periods, so dividing it gives the period to a fraction of a
    // sample.
    period = refined / double(periods);
  }
  out.hz = rate / period;
  return out;
}

} // namespace

Pitch estimateF0(const float *x, size_t n, double rate, double minHz, double maxHz)
{
  // The whole span must be periodic first; then each half, run on its own, must be periodic too
  // and must sit within 10 cents of the whole.
  Pitch out = periodOf(x, n, rate, minHz, maxHz);
  // A pitch that moves within the span (vibrato, detuned layers beating, a chorus) has no one
  // value to compare: each half must give the same pitch.
  constexpr double steadyCents = 10.0;
  if (out.periodic)
    for (size_t half : {size_t(0), n / 2}) {
      // A half has n / 2 samples, so it also needs n / 2 of at least 2 * maxLag + 2, or the
      // estimate is reported as not periodic.
      const Pitch part = periodOf(x + half, n / 2, rate, minHz, maxHz);
      if (!part.periodic || std::fabs(cents(part.hz, out.hz)) > steadyCents) out.periodic = false;
    }
  return out;
}

Pitch heldPitch(const float *x, size_t n, double rate, double minHz, double maxHz, size_t window)
{
  Pitch out;
  if (window == 0 || n < window) return out;
  // Windows overlap by three quarters, for example a window of 4096 moves 1024 samples at a time.
  const size_t step = std::max<size_t>(1, window / 4);
  std::vector<double> power;
  for (size_t at = 0; at + window <= n; at += step) {
    double sum = 0;
    for (size_t i = at; i < at + window; ++i) sum += double(x[i]) * x[i];
    power.push_back(sum);
  }
  const double loudest = *std::max_element(power.begin(), power.end());
  // All-silent input leaves the default Pitch.
  if (!(loudest > 0)) return out;
  constexpr double soundingDb = 30.0, spreadCents = 5.0;
  std::vector<double> hz;
  for (size_t w = 0; w < power.size(); ++w) {
    // Windows more than 30 dB below the loudest are skipped; any sounding window without a steady
    // pitch makes the whole result not periodic.
    if (power[w] < loudest * std::pow(10.0, -soundingDb / 10.0)) continue;
    const Pitch p = estimateF0(x + w * step, window, rate, minHz, maxHz);
    if (!p.periodic) return out;
    hz.push_back(p.hz);
  }
  // hz is never empty here, because the loudest window always passes the 30 dB test and any
  // failure has already returned.
  const auto [low, high] = std::minmax_element(hz.begin(), hz.end());
  out.hz = median(hz);
  // Reported as held only if the highest and lowest window pitches lie within 5 cents; hz is their
  // median either way.
  out.periodic = cents(*high, *low) <= spreadCents;
  return out;
}

StereoPitch heldStereoPitch(const float *left, const float *right, size_t n, double rate, double minHz,
                            double maxHz, size_t window)
{
  StereoPitch out;
  // The mono sum is judged first, then each side alone.
  std::vector<float> sum(n);
  for (size_t i = 0; i < n; ++i) sum[i] = left[i] + right[i];
  out.sum = heldPitch(sum.data(), n, rate, minHz, maxHz, window);
  const Pitch l = heldPitch(left, n, rate, minHz, maxHz, window), r = heldPitch(right, n, rate, minHz, maxHz, window);
  constexpr double agreeCents = 5.0;
  out.halves.periodic = l.periodic && r.periodic && std::fabs(cents(l.hz, r.hz)) <= agreeCents;
  // Both sides have a pitch but disagree by more than 5 cents; comparedPitches then refuses to
  // compare.
  out.halvesApart = l.periodic && r.periodic && !out.halves.periodic;
  // Averaged even when a side is not periodic, so read it only when halves.periodic holds.
  out.halves.hz = 0.5 * (l.hz + r.hz);
  double halves = 0, both = 0;
  for (size_t i = 0; i < n; ++i) halves += double(left[i]) * left[i] + double(right[i]) * right[i];
  for (float v : sum) both += double(v) * v;
  // Identical sides give 2, sides in opposite phase give 0, and unrelated sides give about 1;
  // silent sides give 0.
  out.sumKeeps = halves > 0 ? both / halves : 0.0;
  return out;
}

bool StereoPitch::sumLosesHalves() const
{
  // Half the halves' power: the test the converter makes for halves out of phase. Half an
  // octave: a sum that lost its fundamental reads its octave.
  constexpr double cancelled = 0.5, lostCents = 600.0;
  // Falls back to the sides when the sum has no pitch, keeps under half the sides' power, or reads
  // at least 600 cents from them.
  return halves.periodic &&
         !(sum.periodic && sumKeeps >= cancelled && std::fabs(cents(sum.hz, halves.hz)) < lostCents);
}

std::pair<double, double> comparedPitches(const StereoPitch &ours, const StereoPitch &reference)
{
  const std::pair<double, double> none{std::nan(""), std::nan("")};
  if (ours.halvesApart || reference.halvesApart) return none;
  // If either rendering loses its pitch in the sum, both are compared on their sides so the pair
  // measures the same thing.
  const bool halves = ours.sumLosesHalves() || reference.sumLosesHalves();
  const Pitch &a = halves ? ours.halves : ours.sum, &b = halves ? reference.halves : reference.sum;
  return a.periodic && b.periodic ? std::make_pair(a.hz, b.hz) : none;
}

double pitchDifference(const StereoPitch &ours, const StereoPitch &reference)
{
  const auto [a, b] = comparedPitches(ours, reference);
  // NaN passes straight through; otherwise the result is ours relative to the reference, in cents.
  return std::isnan(a) ? a : cents(a, b);
}

namespace {

// In-place radix-2 transform; the size is a power of two.
void fft(std::vector<std::complex<double>> &a)
{
  // A forward transform with no scaling: the bit-reversal permutation first, then butterflies of
  // doubling length; a size that is not a power of two is not handled.
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const std::complex<double> turn = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < len / 2; ++k, w *= turn) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

} // namespace

double spectralCentroid(const float *x, size_t n, double rate)
{
  // Hann windows of 4096 with a hop of 2048, with powers summed over all frames; the centroid
  // counts only 20 Hz to 20 kHz, about 11.7 Hz per bin at 48 kHz. Input shorter than one frame, or
  // no power in that band, gives NaN.
  constexpr size_t frame = 4096;
  if (n < frame) return std::numeric_limits<double>::quiet_NaN();
  std::vector<double> window(frame), power(frame / 2 + 1, 0.0);
  for (size_t i = 0; i < frame; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(frame));
  std::vector<std::complex<double>> buffer(frame);
  for (size_t at = 0; at + frame <= n; at += frame / 2) {
    for (size_t i = 0; i < frame; ++i) buffer[i] = double(x[at + i]) * window[i];
    fft(buffer);
    for (size_t k = 0; k < power.size(); ++k) power[k] += std::norm(buffer[k]);
  }
  double weighted = 0, total = 0;
  for (size_t k = 0; k < power.size(); ++k) {
    const double hz = double(k) * rate / double(frame);
    if (hz < 20.0 || hz > 20000.0) continue;
    weighted += hz * power[k];
    total += power[k];
  }
  return total > 0 ? weighted / total : std::numeric_limits<double>::quiet_NaN();
}

Onsets sideOnsets(const Stereo &audio, size_t begin, size_t end, double withinDb)
{
  Onsets out;
  end = std::min(end, audio.frames());
  double peak = 0;
  for (size_t i = begin; i < end; ++i) peak = std::max({peak, std::fabs(double(audio.left[i])), std::fabs(double(audio.right[i]))});
  if (!(peak > 0)) return out;
  // A threshold relative to the louder of both channels, for example withinDb 60 gives a
  // thousandth of the peak.
  const double threshold = peak * std::pow(10.0, -withinDb / 20.0);
  auto first = [&](const std::vector<float> &x) {
    for (size_t i = begin; i < end; ++i)
      if (std::fabs(double(x[i])) >= threshold) return double(i - begin) / audio.rate;
    return std::nan("");
  };
  out.left = first(audio.left);
  out.right = first(audio.right);
  return out;
}

double attackLagMs(const Stereo &audio, size_t begin, size_t end, double riseMs, double reachMs)
{
  end = std::min(end, audio.frames());
  // An onset at -60 dB that must reach -30 dB within riseMs; a slow swell has no sharp attack to
  // align, so it gives NaN.
  const Onsets begun = sideOnsets(audio, begin, end, 60.0), risen = sideOnsets(audio, begin, end, 30.0);
  // fmin takes the side that did start when the other is NaN.
  const double first = std::fmin(begun.left, begun.right);
  if (std::isnan(first) || std::fmin(risen.left, risen.right) - first > riseMs / 1000.0) return std::nan("");
  // A 5 ms window compared at every lag within reachMs, starting 1 ms before the onset but not
  // before begin.
  const long reach = long(reachMs * audio.rate / 1000.0), span = long(0.005 * audio.rate);
  const long from = std::max(long(begin), long(begin) + long(first * audio.rate) - long(0.001 * audio.rate));
  double best = -2.0;
  long bestLag = 0;
  for (long lag = -reach; lag <= reach; ++lag) {
    // The earlier side's window from the onset, the later side's `lag` on, both within the note.
    if (from + span + std::labs(lag) > long(end)) continue;
    // A positive lag compares the right side that many samples after the left, so a positive
    // result means the right starts later.
    const std::vector<float> &early = lag >= 0 ? audio.left : audio.right, &late = lag >= 0 ? audio.right : audio.left;
    double lr = 0, ll = 0, rr = 0;
    for (long i = from; i < from + span; ++i) {
      const double l = early[size_t(i)], r = late[size_t(i + std::labs(lag))];
      lr += l * r, ll += l * l, rr += r * r;
    }
    // Normalised correlation in [-1, 1]; a silent window scores -2 and never wins.
    const double c = ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : -2.0;
    // The nearest of equals: a tone agrees with itself a period later as well.
    if (c > best + 1e-9 || (c > best - 1e-9 && std::labs(lag) < std::labs(bestLag))) best = c, bestLag = lag;
  }
  // NaN when every lag was skipped because the window would run past end.
  return best > -2.0 ? 1000.0 * double(bestLag) / audio.rate : std::nan("");
}

namespace {

// At 48 kHz this gives bins of about 2.9 Hz, so a partial's band of seven bins spans about 20 Hz.
constexpr size_t monoFrame = 16384;
constexpr long monoBandBins = 3; // a partial's band: its bin and this many either side
constexpr double lowestPartialHz = 20.0, highestPartialHz = 16000.0;

} // namespace

MonoSpectra monoSpectra(const Stereo &audio, size_t begin, size_t end)
{
  MonoSpectra out;
  end = std::min(end, audio.frames());
  if (begin >= end) return out;
  const size_t n = end - begin;
  // sides holds the mean of the two sides' powers per bin and mono the power of their half-sum:
  // equal in-phase sides give equal values, opposite sides give no mono.
  out.binHz = audio.rate / double(monoFrame);
  out.sides.assign(monoFrame / 2 + 1, 0.0);
  out.mono.assign(monoFrame / 2 + 1, 0.0);
  std::vector<double> window(monoFrame);
  for (size_t i = 0; i < monoFrame; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(monoFrame));
  std::vector<std::complex<double>> left(monoFrame), right(monoFrame), mono(monoFrame);
  // A note shorter than a frame is taken whole, the rest of the frame silent.
  for (size_t at = 0; at == 0 || at + monoFrame <= n; at += monoFrame / 4) {
    for (size_t i = 0; i < monoFrame; ++i) {
      const bool in = at + i < n;
      left[i] = in ? double(audio.left[begin + at + i]) * window[i] : 0.0;
      right[i] = in ? double(audio.right[begin + at + i]) * window[i] : 0.0;
    }
    fft(left);
    fft(right);
    for (size_t k = 0; k < out.sides.size(); ++k) {
      out.sides[k] += 0.5 * (std::norm(left[k]) + std::norm(right[k]));
      out.mono[k] += 0.25 * std::norm(left[k] + right[k]);
    }
  }
  return out;
}

namespace {

// The band about a frequency: its bins, within the spectrum.
std::pair<long, long> bandOf(const MonoSpectra &s, double hz)
{
  // Clamps the seven-bin band at the spectrum's edges.
  const long k = std::lround(hz / s.binHz);
  return {std::max(0L, k - monoBandBins), std::min(long(s.sides.size()) - 1, k + monoBandBins)};
}

} // namespace

double MonoSpectra::sidesAt(double hz) const
{
  // A band sum, zero for an empty spectrum or a negative or NaN frequency.
  if (sides.empty() || !(hz >= 0)) return 0.0;
  const auto [from, to] = bandOf(*this, hz);
  double sum = 0;
  for (long k = from; k <= to; ++k) sum += sides[size_t(k)];
  return sum;
}

double MonoSpectra::lossAt(double hz) const
{
  // Mono over sides band power in dB: 0 dB loses nothing, and -300 stands for total cancellation.
  // NaN for a frequency beyond the spectrum or a band with no power.
  if (sides.empty() || !(hz >= 0) || hz / binHz >= double(sides.size())) return std::nan("");
  const auto [from, to] = bandOf(*this, hz);
  double m = 0, s = 0;
  for (long k = from; k <= to; ++k) m += mono[size_t(k)], s += sides[size_t(k)];
  if (!(s > 0)) return std::nan("");
  return m > 0 ? 10.0 * std::log10(m / s) : -300.0;
}

double MonoSpectra::loudest() const
{
  // The largest band sum between 20 Hz and 16 kHz, which is the scale partials() and
  // comparePartialLosses() measure against.
  double most = 0;
  for (size_t k = 0; k < sides.size(); ++k) {
    const double hz = double(k) * binHz;
    if (hz >= lowestPartialHz && hz <= highestPartialHz) most = std::max(most, sidesAt(hz));
  }
  return most;
}

std::vector<Partial> partials(const MonoSpectra &s, double withinDb)
{
  std::vector<Partial> out;
  const double loudest = s.loudest();
  if (!(loudest > 0)) return out;
  // A power floor, for example withinDb 40 keeps partials down to a ten-thousandth of the loudest
  // band.
  const double floor = loudest * std::pow(10.0, -withinDb / 10.0);
  const long first = std::max(1L, long(std::ceil(lowestPartialHz / s.binHz)));
  // Stops early enough that the band check above a candidate stays inside the spectrum.
  const long last = std::min(long(s.sides.size()) - 1 - monoBandBins, long(highestPartialHz / s.binHz));
  for (long k = first; k <= last; ++k) {
    // A peak: the largest bin within its band (the lower one of equals).
    bool peak = s.sides[size_t(k)] > 0;
    for (long j = std::max(0L, k - monoBandBins); peak && j <= k + monoBandBins; ++j)
      if (j != k && (j < k ? s.sides[size_t(j)] >= s.sides[size_t(k)] : s.sides[size_t(j)] > s.sides[size_t(k)])) peak = false;
    if (!peak) continue;
    const double hz = double(k) * s.binHz, power = s.sidesAt(hz);
    if (power < floor) continue;
    // The partial's band level relative to the loudest in dB, with its mono loss.
    out.push_back({hz, 10.0 * std::log10(power / loudest), s.lossAt(hz)});
  }
  return out;
}

PartialLosses comparePartialLosses(const MonoSpectra &ours, const MonoSpectra &reference, double withinDb, double allowDb)
{
  PartialLosses out;
  const double heard = reference.loudest() * 1e-4; // within 40 dB of the reference's loudest
  for (const Partial &p : partials(ours, withinDb)) {
    // Judges only partials the reference also carries audibly; an empty reference has heard 0 and
    // skips every partial.
    if (!(reference.sidesAt(p.hz) >= heard) || !(heard > 0)) continue;
    const double theirs = reference.lossAt(p.hz);
    if (std::isnan(theirs) || std::isnan(p.lossDb)) continue;
    ++out.judged;
    // Negative when our partial loses more in mono than the reference's; a drop beyond allowDb
    // counts as lost, and the lowest difference is kept with its frequency and both losses.
    const double d = p.lossDb - theirs;
    if (d < -allowDb) ++out.lost;
    if (!(d >= out.worst)) out.worst = d, out.hz = p.hz, out.ours = p.lossDb, out.reference = theirs;
  }
  return out;
}

double monoLossDb(const Stereo &audio, size_t begin, size_t end)
{
  end = std::min(end, audio.frames());
  double m = 0, s = 0;
  for (size_t i = begin; i < end; ++i) {
    const double l = audio.left[i], r = audio.right[i];
    // The whole range as one band: the same ratio as lossAt, without splitting by frequency.
    m += 0.25 * (l + r) * (l + r);
    s += 0.5 * (l * l + r * r);
  }
  if (!(s > 0)) return std::nan("");
  return m > 0 ? 10.0 * std::log10(m / s) : -300.0;
}

std::vector<float> centsSpectrum(const float *x, size_t n, double rate)
{
  // The power on a grid of one point per cent from 40 Hz to 10 kHz: floor(1200 * log2(250)) + 1 =
  // 9559 points, built from the same zero-padded quarter-hop frames as monoSpectra.
  constexpr size_t frame = 16384;
  constexpr double lowestHz = 40.0, highestHz = 10000.0, floorDb = 60.0;
  std::vector<float> out;
  if (n == 0) return out;
  std::vector<double> window(frame), power(frame / 2 + 1, 0.0);
  for (size_t i = 0; i < frame; ++i) window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(frame));
  std::vector<std::complex<double>> buffer(frame);
  // A note shorter than a frame is taken whole, the rest of the frame silent.
  for (size_t at = 0; at == 0 || at + frame <= n; at += frame / 4) {
    for (size_t i = 0; i < frame; ++i) buffer[i] = at + i < n ? double(x[at + i]) * window[i] : 0.0;
    fft(buffer);
    for (size_t k = 0; k < power.size(); ++k) power[k] += std::norm(buffer[k]);
  }
  const size_t points = size_t(1200.0 * std::log2(highestHz / lowestHz)) + 1;
  out.resize(points);
  float loudest = -std::numeric_limits<float>::infinity();
  for (size_t c = 0; c < points; ++c) {
    const double bin = lowestHz * std::exp2(double(c) / 1200.0) * double(frame) / rate;
    // Interpolates linearly between neighbouring bins; the clamp keeps k + 1 inside the spectrum.
    const size_t k = std::min(size_t(bin), power.size() - 2);
    const double f = bin - double(k), p = power[k] * (1.0 - f) + power[k + 1] * f;
    out[c] = float(p > 0 ? 10.0 * std::log10(p) : -1000.0);
    loudest = std::max(loudest, out[c]);
  }
  // Shifts so the loudest point reads 60 and everything 60 dB or more below it reads 0, leaving
  // only shape to correlate.
  for (float &v : out) v = std::max(0.0f, v - (loudest - float(floorDb)));
  return out;
}

namespace {

// The correlation of a[i + shift] with b[i] where both are defined, every `step` points.
double shiftedCorrelation(const std::vector<float> &a, const std::vector<float> &b, long shift, size_t step)
{
  // A Pearson correlation; fewer than two points, or a flat series, gives 0.
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, count = 0;
  const long n = long(std::min(a.size(), b.size()));
  for (long i = std::max(0L, -shift); i < n && i + shift < n; i += long(step)) {
    const double x = a[size_t(i + shift)], y = b[size_t(i)];
    sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y, ++count;
  }
  if (count < 2) return 0.0;
  const double va = saa - sa * sa / count, vb = sbb - sb * sb / count;
  return va > 0 && vb > 0 ? (sab - sa * sb / count) / std::sqrt(va * vb) : 0.0;
}

} // namespace

double spectrumShiftCents(const std::vector<float> &a, const std::vector<float> &b, double most)
{
  // A positive result means a's features lie that many cents above b's, because a[i + shift] lines
  // up with b[i].
  if (a.empty() || b.empty()) return std::nan("");
  // Every 8 cents over the whole range, then every cent about the best.
  constexpr long coarse = 8;
  const long reach = long(most);
  long best = 0;
  double bestCorrelation = -2.0;
  for (long shift = -reach; shift <= reach; shift += coarse) {
    // The coarse pass also samples only every eighth point, so its scores are approximate.
    const double c = shiftedCorrelation(a, b, shift, coarse);
    if (c > bestCorrelation) best = shift, bestCorrelation = c;
  }
  const long around = best;
  for (long shift = around - coarse; shift <= around + coarse; ++shift) {
    const double c = shiftedCorrelation(a, b, shift, 1);
    // The first fine shift is always taken, so only the exact correlations of the 17 fine shifts
    // compete and none of the coarse scores carry over.
    if (shift == around - coarse || c > bestCorrelation) best = shift, bestCorrelation = c;
  }
  // A correlation under 0.8 means the spectra do not match well enough to give a shift.
  if (!(bestCorrelation >= 0.8)) return std::nan("");
  // Between the cents: the top of a parabola through the best and its neighbours.
  const double before = shiftedCorrelation(a, b, best - 1, 1), after = shiftedCorrelation(a, b, best + 1, 1);
  const double bend = before - 2.0 * bestCorrelation + after;
  // Refines only at a true maximum (negative bend), and by at most half a cent.
  const double offset = bend < 0 ? std::clamp(0.5 * (before - after) / bend, -0.5, 0.5) : 0.0;
  return double(best) + offset;
}

double ringSeconds(const Stereo &audio, size_t begin, size_t end, double dropDb)
{
  end = std::min(end, audio.frames());
  // 10 ms frames; the result is the span from the first to the last frame within dropDb of the
  // loudest, for example frames 3 to 52 give 0.5 s.
  const size_t frame = std::max<size_t>(1, size_t(audio.rate / 100));
  std::vector<double> levels;
  for (size_t at = begin; at + frame <= end; at += frame) levels.push_back(levelDb(audio, at, at + frame));
  if (levels.empty()) return 0;
  const size_t loudest = size_t(std::max_element(levels.begin(), levels.end()) - levels.begin());
  // An all-silent range reads minus infinity in every frame and gives 0.
  if (!std::isfinite(levels[loudest])) return 0;
  // From the onset, so a sound that swells or holds before its loudest frame is timed whole.
  size_t first = loudest, last = loudest;
  for (size_t i = 0; i < levels.size(); ++i)
    if (levels[i] >= levels[loudest] - dropDb) {
      first = std::min(first, i);
      last = i;
    }
  return double(last - first + 1) * double(frame) / audio.rate;
}

Release releaseAfter(const Stereo &audio, size_t off, size_t end, const std::vector<double> &afterSeconds,
                     double dropDb)
{
  Release r;
  end = std::min(end, audio.frames());
  const size_t frame = std::max<size_t>(1, size_t(audio.rate / 100));
  // The held level over up to 50 ms before the note-off, shorter when off is near the start.
  r.heldDb = levelDb(audio, off - std::min(off, 5 * frame), off);
  r.fallSeconds = std::numeric_limits<double>::infinity();
  // The first 10 ms frame after off that falls dropDb below the held level; infinity when none
  // does before end.
  for (size_t at = off; at + frame <= end; at += frame)
    if (levelDb(audio, at, at + frame) < r.heldDb - dropDb) {
      r.fallSeconds = double(at - off) / audio.rate;
      break;
    }
  for (double after : afterSeconds) {
    const size_t at = off + size_t(after * audio.rate);
    // A level for each requested time after off, NaN when that frame would run past end.
    r.afterDb.push_back(at + frame <= end ? levelDb(audio, at, at + frame) : std::nan(""));
  }
  return r;
}

std::vector<double> tailLevels(const Stereo &audio, size_t off, size_t end, double span, double step, double window)
{
  end = std::min(end, audio.frames());
  // Windows centred every `step` seconds from off through `span`; the 1e-9 keeps the last point,
  // so span 1.0 with step 0.1 gives 11. A window near the start is clipped at zero, and one past
  // end reads minus infinity.
  const size_t half = std::max<size_t>(1, size_t(window * audio.rate / 2));
  std::vector<double> levels;
  for (int i = 0; i * step <= span + 1e-9; ++i) {
    const size_t at = off + size_t(std::lround(i * step * audio.rate));
    levels.push_back(at + half <= end ? levelDb(audio, at - std::min(at, half), at + half) : minusInfinity);
  }
  return levels;
}

// For example 880 against 440 gives +1200.
double cents(double hz, double referenceHz) { return 1200.0 * std::log2(hz / referenceHz); }

double median(std::vector<double> values)
{
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  const size_t h = values.size() / 2;
  // An even count averages the two middle values; empty input gives NaN.
  return values.size() % 2 ? values[h] : 0.5 * (values[h - 1] + values[h]);
}

void VoiceStarts::look(const std::vector<Voice> &voices, int64_t blockStart)
{
  // seen_ stays sorted by handle so each voice is found by binary search.
  auto byHandle = [](const Seen &a, const Seen &b) { return std::less<const void *>()(a.voice.handle, b.voice.handle); };
  next_.clear();
  for (const Voice &v : voices) {
    const Seen probe{v, blockStart, -1};
    const auto it = std::lower_bound(seen_.begin(), seen_.end(), probe, byHandle);
    // A voice continues only if it is the same handle, id, channel and key and has not gone from
    // released back to on; otherwise it is taken as new, starting in this block.
    const bool same = it != seen_.end() && it->voice.handle == v.handle && it->voice.id == v.id &&
                      it->voice.channel == v.channel && it->voice.key == v.key && (it->voice.on || !v.on);
    // -1 while held; otherwise the block it was first seen released in, carried from one call to
    // the next.
    const int64_t released = v.on ? -1 : same && it->released >= 0 ? it->released : blockStart;
    next_.push_back({v, same ? it->start : blockStart, released});
  }
  std::sort(next_.begin(), next_.end(), byHandle);
  // The swap reuses both buffers from call to call.
  seen_.swap(next_);
}

const VoiceStarts::Seen *VoiceStarts::find(const void *handle) const
{
  const auto it = std::lower_bound(seen_.begin(), seen_.end(), handle, [](const Seen &a, const void *h) {
    return std::less<const void *>()(a.voice.handle, h);
  });
  return it != seen_.end() && it->voice.handle == handle ? &*it : nullptr;
}

int64_t VoiceStarts::startOf(const void *handle) const
{
  const Seen *s = find(handle);
  return s ? s->start : -1;
}

int64_t VoiceStarts::releasedIn(const void *handle) const
{
  const Seen *s = find(handle);
  return s ? s->released : -1;
}

int64_t NoteOffChecks::liftAfter(int channel, bool sostenuto, int64_t sample) const
{
  // The first lift of that pedal at or after `sample`, or -1; channel is masked to 0 to 15.
  const std::vector<int64_t> &l = lifts_[channel & 15][sostenuto ? 1 : 0];
  const auto it = std::lower_bound(l.begin(), l.end(), sample);
  return it != l.end() ? *it : -1;
}

NoteOffChecks::NoteOffChecks(const std::vector<qhost::MidiEvent> &events, double rate)
{
  const int64_t delay = int64_t(delaySeconds * rate);
  auto decode = [](const qhost::MidiEvent &e, int &channel, int &key, bool &on, bool &off) {
    // Skips sysex and short events; a note-on with velocity 0 counts as a note-off.
    if (e.sysex || e.size < 3) return false;
    const int kind = e.bytes[0] & 0xF0;
    channel = e.bytes[0] & 0x0F;
    key = e.bytes[1] & 0x7F;
    on = kind == 0x90 && e.bytes[2] > 0;
    off = kind == 0x80 || (kind == 0x90 && e.bytes[2] == 0);
    return true;
  };
  // The velocity each note-off's note was struck at.
  std::vector<int> struck(events.size(), 0), lastVelocity(16 * 128, 0);
  // Forward pass: each note-off takes the velocity of the latest earlier note-on of its key.
  for (size_t i = 0; i < events.size(); ++i) {
    int channel = 0, key = 0;
    bool on = false, off = false;
    if (!decode(events[i], channel, key, on, off)) continue;
    if (on) lastVelocity[size_t(channel * 128 + key)] = events[i].bytes[2] & 0x7F;
    if (off) struck[i] = lastVelocity[size_t(channel * 128 + key)];
  }
  std::vector<int64_t> nextOn(16 * 128, INT64_MAX);
  // The next lift of each channel's sustain and sostenuto pedal after the event looked at, in
  // the file's order: a pedal lifted and pressed again with a note-off holds the note on.
  int64_t nextLift[16][2];
  std::fill(&nextLift[0][0], &nextLift[0][0] + 32, int64_t(-1));
  // Backward pass, so nextOn and nextLift always hold the nearest later event in list order.
  for (size_t i = events.size(); i-- > 0;) {
    const qhost::MidiEvent &e = events[i];
    int channel = 0, key = 0;
    bool on = false, off = false;
    if (!decode(e, channel, key, on, off)) continue;
    // In a controller event decode's key holds the controller number: 64 is sustain and 66
    // sostenuto, and a value under 64 is a lift.
    if ((e.bytes[0] & 0xF0) == 0xB0 && (key == 64 || key == 66) && e.bytes[2] < 64) {
      nextLift[channel][key == 64 ? 0 : 1] = e.sample;
      lifts_[channel][key == 64 ? 0 : 1].push_back(e.sample);
    }
    // A check only when the key is not struck again before the check falls due, and the note was
    // struck at least softestVelocity.
    if (off && nextOn[size_t(channel * 128 + key)] > e.sample + delay && struck[i] >= softestVelocity) {
      Check c{e.sample + delay, e.sample, channel, key};
      // Records pedal lifts that come after the note-off but before its check falls due.
      if (nextLift[channel][0] >= 0 && nextLift[channel][0] < c.due) c.sustainUp = nextLift[channel][0];
      if (nextLift[channel][1] >= 0 && nextLift[channel][1] < c.due) c.sostenutoUp = nextLift[channel][1];
      checks_.push_back(c);
    }
    if (on) nextOn[size_t(channel * 128 + key)] = e.sample;
  }
  // Lifts were gathered in reverse, so sorting restores time order for liftAfter's binary search.
  for (auto &channel : lifts_)
    for (std::vector<int64_t> &l : channel) std::sort(l.begin(), l.end());
  // Checks ordered by due time, each with a level slot that starts at minus infinity.
  std::sort(checks_.begin(), checks_.end(), [](const Check &a, const Check &b) { return a.due < b.due; });
  levels_.assign(checks_.size(), -std::numeric_limits<double>::infinity());
}

} // namespace qbench
