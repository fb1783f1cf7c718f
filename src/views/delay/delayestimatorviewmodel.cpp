/*
 * Each setter hands its field, the new text and a lambda to set_if_changed, and the lambda emits
 * that field's change signal. The getters return the stored strings, so a QML binding on a
 * property reads what its setter last stored.
 */
#include "views/delay/delayestimatorviewmodel.h"

#include "core/property.h"

namespace veltrane::views {

void Delay_Estimator_View_Model::setDelay(const QString& text) {
    // The lambda captures by reference and emits the member, not the argument, so listeners
    // receive the text as stored.
    set_if_changed(m_delay, text, [&] { emit delayChanged(m_delay); });
}

void Delay_Estimator_View_Model::setCorrelation(const QString& text) {
    set_if_changed(m_correlation, text, [&] { emit correlationChanged(m_correlation); });
}

void Delay_Estimator_View_Model::setPolarity(const QString& text) {
    set_if_changed(m_polarity, text, [&] { emit polarityChanged(m_polarity); });
}

void Delay_Estimator_View_Model::setChannel_info(const QString& text) {
    set_if_changed(m_channel_info, text, [&] { emit channelInfoChanged(m_channel_info); });
}

void Delay_Estimator_View_Model::setStatus(const QString& text) {
    set_if_changed(m_status, text, [&] { emit statusChanged(m_status); });
}

void Delay_Estimator_View_Model::setDelay_value(const QString& text) {
    set_if_changed(m_delay_value, text, [&] { emit delayValueChanged(m_delay_value); });
}

void Delay_Estimator_View_Model::setDistance_value(const QString& text) {
    set_if_changed(m_distance_value, text, [&] { emit distanceValueChanged(m_distance_value); });
}

void Delay_Estimator_View_Model::setSpeed(const QString& text) {
    set_if_changed(m_speed, text, [&] { emit speedChanged(m_speed); });
}

}  // namespace veltrane::views
