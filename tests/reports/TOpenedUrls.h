/*
 * While an object lives, urls gathers the file URLs passed to QDesktopServices::openUrl, so a test
 * can check them and no viewer starts.
 */
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's viewer.
class TOpenedUrls : public QObject
{
    Q_OBJECT

public:
    TOpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~TOpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};
