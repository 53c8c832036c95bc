#pragma once

#include <QString>

// The stored form of the passwords the settings file keeps: each character's code page 932 code
// as a signed 16-bit number in decimal, preceded by one digit giving the length of that decimal
// text. A disguise so the file does not show them at a glance, not a protection: it has no key.

// The stored form of a password. Characters code page 932 cannot hold are stored as "?".
QString EncryptText(const QString& text);

// The password for a stored form; empty text for an empty or malformed one, without a message.
QString DecryptText(const QString& text);
