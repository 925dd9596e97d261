/*
 * Builds the empty view widget and names it so it can be found.
 */
#include "talux/TaluxView.h"

CTaluxView::CTaluxView(QWidget* pParent) : QWidget(pParent) {
    setObjectName(QStringLiteral("ctl59648"));  // AFX_IDW_PANE_FIRST
}
