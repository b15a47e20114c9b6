#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

// Takes the desktop's "open this file" requests while it lives, so that
// tools and tests write reports without starting a viewer. GUI thread only.
class TOpenedUrls : public QObject
{
    Q_OBJECT

public:
    TOpenedUrls() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~TOpenedUrls() override { QDesktopServices::unsetUrlHandler("file"); }
    QList<QUrl> urls; // in the order asked

public slots:
    void open(const QUrl& url) { urls.append(url); }
};
