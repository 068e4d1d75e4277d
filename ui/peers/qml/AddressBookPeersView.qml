// The address-book tab's peers: the current book's cards that match the selected tags, in
// the window's card look. In a selection scope (`scoped`) a press selects the card's peer.
import QtQuick
import Quillon.Peers

PeerCardsGrid {
    id: root
    required property AddressBookPeerList list
    view: list
    look: list ? list.look : 0
}
