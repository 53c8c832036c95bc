#pragma once

#include <QString>

// Percent-encodes text as UTF-8 for a query value: letters, digits and "@*-._" stay, a blank
// becomes "+", everything else becomes upper-case "%XX" escapes of its UTF-8 bytes. A surrogate
// pair gives the four bytes of its character; a lone surrogate gives U+FFFD (%EF%BF%BD).
QString UrlEncodeUtf8(const QString& text);
