/*
 * Gives access to the files built into the program as Qt resources: finds one by name, lists those
 * with a given extension and decodes XPM pictures. ReadPicture gets its bytes through
 * FindResource, so both follow the same naming.
 */
#include <vcl/vcl_p.h>

#include <QDir>
#include <QFile>
#include <QImage>

// vcl_add_resources puts every file under ":/vcl/<file name>".
bool FindResource(const String& name, const String& extension, std::string* contents)
{
    // The name is tried as given, then with the extension: "logo" with ".xpm" looks for "logo" and
    // then "logo.xpm".
    for (const QString& candidate : {QStringLiteral(":/vcl/") + vcl::detail::Q(name),
                                     QStringLiteral(":/vcl/") + vcl::detail::Q(name + extension)}) {
        QFile f(candidate);
        if (f.open(QIODevice::ReadOnly)) {
            // A null contents asks only whether the resource exists; on failure the string is left
            // untouched.
            if (contents) {
                const QByteArray data = f.readAll();
                contents->assign(data.constData(), static_cast<std::size_t>(data.size()));
            }
            return true;
        }
    }
    return false;
}

std::vector<String> ListResources(const String& extension)
{
    std::vector<String> out;
    const QStringList names = QDir(QStringLiteral(":/vcl")).entryList(QDir::Files, QDir::Name);
    for (const QString& n : names) {
        const String s = vcl::detail::S(n);
        // The name must be longer than the extension, so "a.xpm" gives "a" and a file called just
        // ".xpm" is left out.
        if (s.size() > extension.size() && s.compare(s.size() - extension.size(), extension.size(), extension) == 0)
            out.push_back(s.substr(0, s.size() - extension.size()));
    }
    return out;
}

vcl::detail::PictureRead vcl::detail::ReadPicture(const String& name, QImage* image)
{
    std::string data;
    if (!FindResource(name, ".xpm", &data))
        return PictureRead::NotEmbedded;
    QImage read;
    if (!read.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<int>(data.size()), "XPM"))
        return PictureRead::Unreadable;
    // A null image only checks that the picture can be read. The caller's image changes on success
    // alone.
    if (image)
        *image = std::move(read);
    return PictureRead::Read;
}
