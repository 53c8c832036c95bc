#pragma once

#include "platform/RuntimeError.h"

#include <QString>

class Dialogs;
class Log;

// How procedures report the run-time errors they catch.
class ErrorReport
{
public:
    ErrorReport(Dialogs& dialogs, Log* log);

    // The common report: "ErrorNo:" number " " description, titled "[tag] Line:0", exclamation
    // icon and OK. `tag` is the procedure's name without brackets.
    void common(const QString& tag, const RuntimeError& error);

    // The second form: "Error n (description) in procedure P of Form F".
    void inProcedure(const QString& procedure, const QString& form, const RuntimeError& error);
    // The same with the failing line: "Error n ErrorLine:l  (description) in procedure P of Form F".
    void inProcedureAtLine(const QString& procedure, const QString& form, int line, const RuntimeError& error);

    Dialogs& dialogs() { return m_dialogs; }
    Log* log() { return m_log; }

private:
    Dialogs& m_dialogs;
    Log* m_log;
};

// Runs `body`; a RuntimeError it throws is reported by the common convention under `tag`.
// Returns false when an error was reported.
template <typename Body>
bool guarded(ErrorReport& report, const QString& tag, Body&& body)
{
    try {
        body();
        return true;
    } catch (const RuntimeError& e) {
        report.common(tag, e);
        return false;
    }
}
