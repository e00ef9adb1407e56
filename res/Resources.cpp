#include "res/Resources.h"

#include "res/resource.h"

// Placeholder until the pictures are drawn: every picture is null.
namespace vemora::res {

QIcon LoadIcon(int) { return {}; }
QPixmap LoadBitmap(int) { return {}; }
QCursor LoadCursor(int) { return {}; }
QString LoadString(int id) {
    return id == IDS_ABOUTBOX ? QString::fromUtf8("关于VemoraAbout Vemora") : QString();
}

}  // namespace vemora::res
