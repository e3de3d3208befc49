// The local segmented speech engine: local models by id, their loading into the listening state,
// and the segmenter thread that turns the live audio into transcript events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/app_handle.hpp"
#include "app/services.hpp"
#include "base/result.hpp"
#include "listening/engines/stt_decoder.hpp"
#include "listening/listen_state.hpp"
#include "listening/segmenter.hpp"

namespace listening::engines {

using SegmenterParams = segmenter::Params;

// The one rule for a model id that becomes part of a path: 1+ of letters, digits, ".", "-", "_",
// and not "." or "..".
bool valid_model_id(const std::string& id);

// The data folder's "models" folder (created; "." when the data folder cannot be named).
std::filesystem::path models_dir(const app::Handle& app);

// Whether the local model `id` is present and complete in the models folder: its folder
// models/<id> holds an encoder, a decoder and a token table (see listening::engines::sherpa::whisper_files).
bool local_model_ready(const app::Handle& app, const std::string& id);

// Loads the local model `id` into state.whisper_context unless it is already the loaded one.
// Fails with the text start_listening answers ("bad model path", a load error's text); the
// earlier model stays loaded on failure.
Result<void> ensure_local_model(const app::Handle& app, const ListenState& state, const std::string& id);

// A decoding state from the loaded model, made before listening starts so that a model that
// cannot give one refuses the start ("Could not start the speech model.").
Result<std::unique_ptr<Decoder>> new_decoder(const ListenState& state);

// Starts the segmenter thread for `generation` with its decoding state; returns at once, false
// when the thread cannot be created. `app` must outlive the thread. Its ticks and timers follow
// `clock`.
bool spawn_segmenter(app::Handle& app, std::shared_ptr<app::Clock> clock, SegmenterParams params,
                     const ListenState& state, std::uint64_t generation, const std::shared_ptr<Decoder>& decoder);

// Segmenter threads that have not ended yet (tests wait for their threads with it).
int segmenter_threads();

}  // namespace listening::engines
