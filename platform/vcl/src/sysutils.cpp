// The calls of sysutils.h that ask the system.
#include <vcl/sysutils.h>

#include <QCursor>

BOOL GetCursorPos(LPPOINT point)
{
    if (!point)
        return FALSE;
    const QPoint p = QCursor::pos();
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}
