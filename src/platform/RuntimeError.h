#pragma once

#include <QString>

#include <exception>

// A run-time error as the program reports it: the error number and its description as a
// Japanese system words it.
class RuntimeError : public std::exception
{
public:
    explicit RuntimeError(int number);
    RuntimeError(int number, QString description);

    int number() const { return m_number; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

    // The standard description of an error number; a generic text for numbers without one.
    static QString describe(int number);

private:
    int m_number;
    QString m_description;
    QByteArray m_what;
};

namespace ErrNo {
inline constexpr int InvalidCall = 5;
inline constexpr int Overflow = 6;
inline constexpr int SubscriptOutOfRange = 9;
inline constexpr int TypeMismatch = 13;
inline constexpr int BadFileName = 52;
inline constexpr int FileNotFound = 53;
inline constexpr int DeviceIo = 57;
inline constexpr int PathFileAccess = 75;
inline constexpr int ObjectNotSet = 91;
inline constexpr int IndexOutOfBounds = 35600;
inline constexpr int RequestTimedOut = 35761;
} // namespace ErrNo
