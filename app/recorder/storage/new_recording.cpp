/*
 * Runs a new recording from file to footer in one coroutine: the library creates the file, the
 * writer takes it over, the fill writes through the writer, and at the end finishedWriting or
 * discardNew releases the name that create reserved.
 */
#include "app/recorder/storage/new_recording.h"

#include "app/recorder/format/recording_writer.h"
#include "app/recorder/storage/recording_library.h"

#include <exception>
#include <memory>

QCoro::Task<RecordingInfo> NewRecording::write(RecordingLibrary& library, QString name, DateTime fileTime, RecordingHeader header,
                                               Ending ending, Fill fill) {
    QCoro::Task<std::unique_ptr<RecordingFile>> creating = library.create(name, fileTime);
    std::unique_ptr<RecordingFile> file = co_await std::move(creating);
    const QString fileName = file->name();

    std::unique_ptr<RecordingWriter> writer;
    // A catch block cannot co_await, so the error waits here until the discard has run.
    std::exception_ptr failure;
    RecordingInfo result;
    try {
        QCoro::Task<std::unique_ptr<RecordingWriter>> starting = RecordingWriter::start(std::move(file), std::move(header));
        writer = co_await std::move(starting);
        QCoro::Task<> filling = fill(*writer, ending);
        co_await std::move(filling);
        QCoro::Task<RecordingFooter> finishing =
            writer->finish(ending.durationMicros, name, ending.bookmarks, ending.notes, ending.projectName);
        RecordingFooter footer = co_await std::move(finishing);
        result = RecordingInfo{fileName, writer->header(), std::move(footer), writer->length()};
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Without a writer there is no open file to hand over. Otherwise discardNew closes the
        // writer's file, so the writer must outlive that await.
        QCoro::Task<> discarding = library.discardNew(fileName, writer ? &writer->file() : nullptr);
        co_await std::move(discarding);
        writer.reset();
        std::rethrow_exception(failure);
    }
    library.finishedWriting(fileName);
    co_return result;
}
