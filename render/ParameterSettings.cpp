/*
 * Turns typed identifier and value pairs into parameter changes in two passes. The first looks up
 * each parameter and converts its text to a plain value in the parameter's own units; the second
 * maps those values to 0..1 and sends them. Refusals travel up as a Status carrying the user's
 * message, so a bad setting ends the first pass before anything has been written.
 */
#include "render/ParameterSettings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace qv3cli
{
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtod leaves errno alone on success, so an old ERANGE would otherwise reject a good number.
    // The end pointer catches trailing text: for "12dB" it stops after the 2.
    errno = 0;
    const double v = std::strtod (utf8.c_str(), &end);
    // strtod also accepts "nan", "inf" and hexadecimal; none of them is a plain value here.
    if (end != utf8.c_str() + utf8.size() || errno == ERANGE || ! std::isfinite (v)
        || trimmed.containsIgnoreCase ("x") || trimmed.containsIgnoreCase ("n"))
        return std::nullopt;
    return v;
}

juce::String formatPlainValue (double value)
{
    auto text = juce::String (value, 4);
    // 20 arrives as "20.0000" and leaves as "20"; the check for a point keeps text such as "100"
    // from losing its own zeros.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    // -0.00001 rounds to "-0.0000", which trims to "-0".
    return text == "-0" ? juce::String ("0") : text;
}

Status parseParameterValue (juce::RangedAudioParameter& parameter, const ParameterSetting& setting, float& plainValue)
{
    const auto& text = setting.value;
    const auto quoted = "'" + setting.id + "'";

    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        const auto lower = text.toLowerCase();
        if (lower == "1" || lower == "on" || lower == "true")
            plainValue = 1.0f;
        else if (lower == "0" || lower == "off" || lower == "false")
            plainValue = 0.0f;
        else
            return Status::failure (exitUsage, "value '" + text + "' for switch " + quoted + " must be 0 or 1 (or off/on)");
        return Status::success();
    }

    const auto number = parseNumber (text);
    if (! number)
        return Status::failure (exitUsage, "value '" + text + "' for " + quoted + " is not a number");

    const auto range = parameter.getNormalisableRange();
    // A tolerance of a millionth of the span forgives decimal rounding of typed limits.
    const double slack = 1.0e-6 * (range.end - range.start);
    if (*number < range.start - slack || *number > range.end + slack)
        return Status::failure (exitUsage, "value " + text + " for " + quoted + " is out of range "
                                               + formatPlainValue (range.start) + " .. " + formatPlainValue (range.end));

    // The clamp pulls values admitted by the slack back inside: for 0 .. 100 the slack is 0.0001,
    // so 100.00005 becomes 100, while 100.001 has already been refused.
    plainValue = (float) juce::jlimit ((double) range.start, (double) range.end, *number);
    return Status::success();
}

Status applyParameterSettings (juce::AudioProcessorValueTreeState& tree,
                               const std::vector<ParameterSetting>& settings)
{
    std::vector<std::pair<juce::RangedAudioParameter*, float>> checked;

    for (const auto& s : settings)
    {
        auto* parameter = tree.getParameter (s.id);
        if (parameter == nullptr)
        {
            juce::String hint;
            // The lookup above is case-sensitive; an identifier that differs only in case earns a
            // hint but is still refused.
            for (auto* p : tree.processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                    if (ranged->getParameterID().equalsIgnoreCase (s.id))
                        hint = " (did you mean '" + ranged->getParameterID() + "'?)";
            return Status::failure (exitUsage, "unknown parameter '" + s.id + "'" + hint
                                                   + "; 'qv3 info' lists the identifiers");
        }

        float value = 0.0f;
        const auto st = parseParameterValue (*parameter, s, value);
        if (! st.ok())
            return st;
        checked.emplace_back (parameter, value);
    }

    // An identifier given twice is set twice, so its last value stands.
    for (const auto& [parameter, value] : checked)
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    return Status::success();
}
} // namespace qv3cli
