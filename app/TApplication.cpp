/*
 * Routes event delivery through one guard that turns an escaping exception into a stored text and
 * a request to leave the event loop.
 */
#include "TApplication.h"

#include <exception>

bool TApplication::s_failed = false;
QString TApplication::s_errorText;

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    return deliverGuarded([&] { return QApplication::notify(receiver, event); });
}

bool TApplication::deliverGuarded(const std::function<bool()>& deliver)
{
    try {
        return deliver();
    } catch (const std::exception& e) { // QException is a std::exception too
        endWithError(QString::fromUtf8(e.what()));
    } catch (...) {
        endWithError(QStringLiteral("Unspecified application error"));
    }
    // Reached only after a caught exception; the event then counts as not handled.
    return false;
}

void TApplication::endWithError(const QString& text)
{
    if (!s_failed) {
        s_failed = true;
        s_errorText = text;
    }
    // The exit code is 0 even after a failure, so hasError must be asked to tell it from a normal
    // end.
    QCoreApplication::exit(0);
}

void TApplication::clearError()
{
    s_failed = false;
    s_errorText.clear();
}
