/*
 * Reads a page's pictures from disk, with placeholders expanded and relative names joined to
 * DocumentFolder. Other requests, and names that lead to no file, go on to TXVHtmlViewer.
 */
#include "app/screens/DocumentView.h"

#include "core/FileUtils.h"
#include "core/UVOErrors.h"
#include "platform/files/Files.h"
#include "ui/XVPicture.h"

#include <QTextDocument>
#include <QUrl>

namespace fs = std::filesystem;

QVariant TDocumentView::loadResource(int type, const QUrl& name) {
    if (type == QTextDocument::ImageResource) {
        // QUrl may hold the braces of a placeholder as %7B and %7D; they must be decoded before
        // ExpandPathPlaceholder can find it.
        const std::string text = QUrl::fromPercentEncoding(name.toEncoded()).toStdString();
        fs::path file = platform::files::FromDataPath(ExpandPathPlaceholder(text));
        if (file.is_relative() && !DocumentFolder.empty())
            file = DocumentFolder / file;
        std::error_code ec;
        if (file.is_absolute() && fs::is_regular_file(file, ec)) {
            try {
                TXVPicture picture;
                picture.LoadFromData(platform::files::ReadWholeFile(file));
                if (!picture.Empty())
                    return picture.Graphic()->Image;
            } catch (const std::exception& e) {
                TUVOError error;
                ExceptionToError(e, "FrmBrowser.TFrameBrowser.ImageRequest", error);
            }
            // A file that exists but gives no picture ends here, without a try among the
            // resources.
            return {};
        }
    }
    return TXVHtmlViewer::loadResource(type, name);
}
