// The home page's notices under the device page's card: the notice card of the page's
// current help card, or the permission guide card.
import QtQuick
import Quillon.Shell

Column {
    id: root
    objectName: "vqkHomeNotices"
    required property var home
    width: parent ? parent.width : 480
    VqkHomeNoticesModel { id: notices; home: root.home }
    Loader {
        width: parent.width
        active: notices.kind === "card"
        sourceComponent: VqkNoticeCard { objectName: "noticeCard"; model: notices.notice }
    }
    Loader {
        width: parent.width
        active: notices.kind === "guide" && !!notices.guide
        sourceComponent: VqkPermissionGuideCard { objectName: "guideCard"; card: notices.guide }
    }
}
