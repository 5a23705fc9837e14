// Build-time helper: turns the application icon into the PNG that desktops expect.
#include <QImage>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    QImage image(QString::fromLocal8Bit(argv[1]));
    return !image.isNull() && image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 1;
}
