#pragma once

#include <QString>

#include <cstdint>

// The text conversions the program's procedures lean on, with the platform's rules: numbers
// round half to even, out-of-range values raise error 6, text that is no number raises
// error 13. Full-width digits, signs and blanks count like their ASCII forms.
namespace Vb {

// Blanks (ASCII and ideographic spaces) removed from both ends.
QString trim(const QString& text);

// True when the text converts to a number.
bool isNumeric(const QString& text);

// The numeric value of the text; throws RuntimeError(13) when it is not a number.
double toDouble(const QString& text);

std::int16_t toInt16(const QString& text); // CInt
std::int32_t toInt32(const QString& text); // CLng
float toSingle(const QString& text);       // CSng

std::int16_t toInt16(double value);
std::int32_t toInt32(double value);

// The decimal text of a single-precision number: 6510, 1440.5.
QString singleToText(float value);

// The leading number of the text, 0 when there is none; never fails.
double val(const QString& text);

} // namespace Vb
