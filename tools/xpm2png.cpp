// Build-time tool: turns the application icon into the PNGs that desktops
// look icons up by, at a pixel size of a whole multiple of the picture's
// own, each pixel repeated (a 16-colour picture scaled smoothly only blurs).
//   xpm2png IN.xpm OUT.png [SIZE]
#include <QImage>

#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4)
        return 2;
    QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull())
        return 1;
    if (argc == 4) {
        const int size = std::atoi(argv[3]);
        if (size <= 0 || size % image.width() != 0 || size % image.height() != 0)
            return 2;
        image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    return image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
