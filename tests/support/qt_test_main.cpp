// Test entry for Qt test programs: one application object for the whole run,
// then GoogleTest. A QApplication where widgets are tested
// (KELMARO_TEST_WIDGETS), else a QGuiApplication, as the picture tools have.
// The platform is "offscreen" (set by ctest) unless the caller chose one.
#ifdef KELMARO_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
