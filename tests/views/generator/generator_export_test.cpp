// What the generator's export says about the signal it played.
#include <gtest/gtest.h>

#include <QWidget>

#include "audio/audiobackend.h"
#include "docks/widgetregistry.h"
#include "testutil.h"
#include "views/generator/generatorwidget.h"

using veltrane::audio::AudioBackend;
using veltrane::generators::Generator_Widget;

namespace {

QJsonValue value(const veltrane::docks::ExportInfo& info, const QString& key) {
    for (const auto& [k, v] : info)
        if (k == key)
            return v;
    return QJsonValue(QJsonValue::Undefined);
}

class GeneratorExport : public veltrane::test::SettingsFixture {};

// Without a device the file says so instead of naming one it never played on.
TEST_F(GeneratorExport, NamesItselfAndItsOutputDevice) {
    AudioBackend backend{AudioBackend::Mode::Detached};
    QWidget window;
    Generator_Widget widget(&window, backend);
    const veltrane::docks::ExportInfo info = widget.export_info();
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.front().first, "view");
    EXPECT_EQ(info.front().second.toString(), veltrane::docks::getWidgetById(5).Name);
    EXPECT_FALSE(widget.device());
    EXPECT_TRUE(value(info, "output_device").isNull());
    EXPECT_EQ(value(info, "sample_rate_hz").toDouble(), 48000);
}

}  // namespace
