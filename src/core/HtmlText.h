#pragma once

#include <QString>

namespace HtmlText {
// Text as HTML text, safe also inside a quoted attribute value: & < > " ' escaped.
QString escape(const QString& text);
} // namespace HtmlText
