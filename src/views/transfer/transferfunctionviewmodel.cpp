/*
 * Holds the state the QML transfer-function view binds to. It creates the three plot data objects
 * as its children. Its setters emit their signal only when the value differs, while bump_revision
 * increments and notifies on every call.
 */
#include "views/transfer/transferfunctionviewmodel.h"

namespace veltrane::views {

TransferFunctionViewModel::TransferFunctionViewModel(QObject* parent)
    : QObject(parent),
      m_magnitude(new plotting::Scope_Data(this)),
      m_phase(new plotting::Scope_Data(this)),
      m_coherence(new plotting::Scope_Data(this)) {}

void TransferFunctionViewModel::set_status(const QString& text) {
    if (text == m_status)
        return;
    m_status = text;
    emit status_changed();
}

void TransferFunctionViewModel::set_channel_info(const QString& text) {
    if (text == m_channel_info)
        return;
    m_channel_info = text;
    emit channel_info_changed();
}

void TransferFunctionViewModel::set_stored(bool stored) {
    if (stored == m_stored)
        return;
    m_stored = stored;
    emit stored_changed();
}

// There is no equality check here, so a new result with identical numbers still moves `revision`
// and refreshes bound read-outs.
void TransferFunctionViewModel::bump_revision() {
    ++m_revision;
    emit revision_changed();
}

}  // namespace veltrane::views
