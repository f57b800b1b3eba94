/*
 * Tests how a form model over a document's title, owner and description writes user edits back.
 * The fixture opens a project, fills the three texts and then builds the model on them; each test
 * makes an edit through type() and compares the stored texts, the form and the `changes` count.
 * Blanks at the edges alone store nothing, while a real change stores the texts trimmed. A
 * disposed model leaves the documentation as it was.
 */
#include "app/documentation/widgets/doc_root_editor_model.h"
#include "doc_editor_world.h"
#include "qt_print.h"
#include "vlm_kit/src/models/forms/form_control.h"

namespace doc_root_editor_model_test {

class DocRootEditorModelTest : public doc_editor_world::DocEditorWorld {
protected:
    void SetUp() override {
        open();
        documentation().title = QStringLiteral("Plant");
        documentation().owner = QStringLiteral("Ops");
        documentation().description = QStringLiteral("Text");
        model = std::make_unique<DocRootEditorModel>(&documentation(), &service);
    }
    void type(const char* key, const QString& text) {
        // The cast is unchecked, so the key has to name a FormControl of this form.
        static_cast<FormControl*>(model->form()->control(QString::fromLatin1(key)))->updateFromUser(text);
    }

    std::unique_ptr<DocRootEditorModel> model;
};

TEST_F(DocRootEditorModelTest, TrailingBlankWritesNothing) {
    type("title", QStringLiteral("Plant "));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(documentation().title, "Plant");
    EXPECT_EQ(model->form()->control("title")->value().toString(), "Plant ");
}

TEST_F(DocRootEditorModelTest, AChangeWritesAllThreeTrimmed) {
    documentation().owner = QStringLiteral(" Ops ");
    type("description", QStringLiteral("  New text\n"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(documentation().description, "New text");
    EXPECT_EQ(documentation().owner, "Ops");  // the stored blanks go at that moment
    EXPECT_EQ(documentation().title, "Plant");
}

TEST_F(DocRootEditorModelTest, TooLongTextIsStoredAndMarked) {
    // One character over the limit is the shortest title that the length rule has to mark.
    const QString longTitle(DocRootEditorModel::kMaxTitle + 1, QLatin1Char('x'));
    type("title", longTitle);
    EXPECT_EQ(documentation().title, longTitle);
    EXPECT_TRUE(model->form()->control("title")->hasError("maxLength"));
}

TEST_F(DocRootEditorModelTest, DisposedModelWritesNothing) {
    model->dispose();
    type("title", QStringLiteral("Other"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(documentation().title, "Plant");
}

}  // namespace doc_root_editor_model_test
