#pragma once

#include <QApplication>
#include <QString>

#include <functional>

// The application object. Qt 5 cannot unwind an exception through its event
// loop, so every handler runs inside notify's try block: a caught exception
// ends the run, and main shows its text once the loop has returned.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Runs one delivery; an exception out of it ends the run with its text,
    // "Unspecified application error" for anything not a std::exception.
    static bool deliverGuarded(const std::function<bool()>& deliver);

    // Records the text (the first one wins) and ends every running event loop.
    static void endWithError(const QString& text);
    static bool hasError() { return s_failed; }
    static QString errorText() { return s_errorText; }
    static void clearError(); // tests only

private:
    static bool s_failed;
    static QString s_errorText;
};
