/*
 * Escapes text one character at a time: the five listed characters become entities, and every
 * other character is copied as it is.
 */
#include "core/HtmlText.h"

namespace HtmlText {

QString escape(const QString& text)
{
    QString out;
    // Reserves an eighth more room for the longer entities, so 80 characters reserve 90. Text with
    // more escapes simply grows past this.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        case u'\'':
            out += QLatin1String("&#39;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace HtmlText
