#!/usr/bin/python3
"""Writes a tiny Whisper-shaped model folder that the speech library's offline Whisper
recognizer loads and runs: an encoder and a decoder graph with the inputs, outputs and metadata
the recognizer reads, and a base64 token table. The decoder ignores the audio's content but keeps
it in its data path, and always emits " hello", " world" and then end-of-text, so a decode of any
audio gives the text "hello world".

usage: make_tiny_whisper.py OUT_DIR [PREFIX] [--no-metadata] [--broken-decoder]
  --no-metadata     the encoder carries none of the metadata the recognizer needs
  --broken-decoder  the decoder declares its "offset" input as float, so every decode fails
"""
import base64
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

N_MELS = 80
N_TEXT_LAYER = 1
N_TEXT_CTX = 16
N_TEXT_STATE = 4
TOKENS = {0: "!", 1: " hello", 2: " world", 3: "<|blank|>", 4: "<|endoftext|>", 5: "<|startoftranscript|>",
          6: "<|notimestamps|>", 7: "<|nospeech|>", 8: "<|translate|>", 9: "<|transcribe|>"}
N_VOCAB = len(TOKENS)
EOT, SOT, NO_TS, NO_SPEECH, TRANSLATE, TRANSCRIBE, BLANK = 4, 5, 6, 7, 8, 9, 3


def meta(model, values):
    for k, v in values.items():
        e = model.metadata_props.add()
        e.key = k
        e.value = str(v)


def save(graph, path, metadata=None):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="orvane-tests")
    model.ir_version = 8
    if metadata:
        meta(model, metadata)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def encoder(path, with_metadata=True):
    mel = helper.make_tensor_value_info("mel", TensorProto.FLOAT, [1, N_MELS, "T"])
    k = helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT, [N_TEXT_LAYER, 1, 1, N_TEXT_STATE])
    v = helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT, [N_TEXT_LAYER, 1, 1, N_TEXT_STATE])
    inits = [numpy_helper.from_array(np.array([1, 1, 1, 1], dtype=np.int64), "one4"),
             numpy_helper.from_array(np.array([N_TEXT_LAYER, 1, 1, N_TEXT_STATE], dtype=np.int64), "kv_shape")]
    nodes = [helper.make_node("ReduceMean", ["mel"], ["m"], keepdims=1),
             helper.make_node("Reshape", ["m", "one4"], ["m4"]),
             helper.make_node("Expand", ["m4", "kv_shape"], ["n_layer_cross_k"]),
             helper.make_node("Identity", ["n_layer_cross_k"], ["n_layer_cross_v"])]
    g = helper.make_graph(nodes, "encoder", [mel], [k, v], initializer=inits)
    save(g, path, None if not with_metadata else {
        "model_type": "whisper-tiny-test", "n_mels": N_MELS, "n_audio_ctx": 1500, "n_audio_state": N_TEXT_STATE,
        "n_audio_head": 1, "n_audio_layer": 1, "n_vocab": N_VOCAB, "n_text_ctx": N_TEXT_CTX,
        "n_text_state": N_TEXT_STATE, "n_text_head": 1, "n_text_layer": N_TEXT_LAYER, "sot": SOT,
        "sot_index": 0, "eot": EOT, "blank_id": BLANK, "is_multilingual": 0, "no_speech": NO_SPEECH,
        "non_speech_tokens": "", "transcribe": TRANSCRIBE, "translate": TRANSLATE, "sot_prev": SOT,
        "sot_lm": SOT, "no_timestamps": NO_TS, "sot_sequence": str(SOT),
    })


def decoder(path, broken=False):
    cache = [N_TEXT_LAYER, 1, N_TEXT_CTX, N_TEXT_STATE]
    cross = [N_TEXT_LAYER, 1, "A", N_TEXT_STATE]
    ins = [helper.make_tensor_value_info("tokens", TensorProto.INT64, [1, "n"]),
           helper.make_tensor_value_info("in_n_layer_self_k_cache", TensorProto.FLOAT, cache),
           helper.make_tensor_value_info("in_n_layer_self_v_cache", TensorProto.FLOAT, cache),
           helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT, cross),
           helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT, cross),
           helper.make_tensor_value_info("offset", TensorProto.FLOAT if broken else TensorProto.INT64, [1])]
    outs = [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "n", N_VOCAB]),
            helper.make_tensor_value_info("out_n_layer_self_k_cache", TensorProto.FLOAT, cache),
            helper.make_tensor_value_info("out_n_layer_self_v_cache", TensorProto.FLOAT, cache)]
    # One row of logits per decoder position: " hello" first, " world" after the two start tokens,
    # then end-of-text.
    table = np.full((N_TEXT_CTX, N_VOCAB), -10.0, dtype=np.float32)
    for row in range(N_TEXT_CTX):
        table[row, EOT] = 10.0
    table[0, :] = -10.0
    table[0, 1] = 10.0
    table[2, :] = -10.0
    table[2, 2] = 10.0
    inits = [numpy_helper.from_array(table, "table"),
             numpy_helper.from_array(np.array([0], dtype=np.int64), "axis0"),
             numpy_helper.from_array(np.array([N_VOCAB], dtype=np.int64), "vocab"),
             numpy_helper.from_array(np.array(0.0, dtype=np.float32), "zero")]
    index = "offset"
    pre = []
    if broken:
        pre = [helper.make_node("Cast", ["offset"], ["offset_i"], to=TensorProto.INT64)]
        index = "offset_i"
    nodes = pre + [helper.make_node("Gather", ["table", index], ["row"], axis=0),  # (1, vocab)
             helper.make_node("Unsqueeze", ["row", "axis0"], ["row3"]),              # (1, 1, vocab)
             helper.make_node("Shape", ["tokens"], ["tshape"]),                      # [1, n]
             helper.make_node("Concat", ["tshape", "vocab"], ["lshape"], axis=0),    # [1, n, vocab]
             helper.make_node("Expand", ["row3", "lshape"], ["rows"]),
             helper.make_node("ReduceMean", ["n_layer_cross_k"], ["ck"], keepdims=0),
             helper.make_node("Mul", ["ck", "zero"], ["ck0"]),
             helper.make_node("Add", ["rows", "ck0"], ["logits"]),
             helper.make_node("Identity", ["in_n_layer_self_k_cache"], ["out_n_layer_self_k_cache"]),
             helper.make_node("Identity", ["in_n_layer_self_v_cache"], ["out_n_layer_self_v_cache"])]
    g = helper.make_graph(nodes, "decoder", ins, outs, initializer=inits)
    save(g, path)


def tokens(path):
    with open(path, "w", encoding="ascii") as f:
        for i in range(N_VOCAB):
            f.write("%s %d\n" % (base64.b64encode(TOKENS[i].encode()).decode(), i))


def main():
    flags = [a for a in sys.argv[1:] if a.startswith("--")]
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    out = args[0]
    prefix = args[1] if len(args) > 1 else "tiny.en"
    os.makedirs(out, exist_ok=True)
    encoder(os.path.join(out, prefix + "-encoder.onnx"), with_metadata="--no-metadata" not in flags)
    decoder(os.path.join(out, prefix + "-decoder.onnx"), broken="--broken-decoder" in flags)
    tokens(os.path.join(out, prefix + "-tokens.txt"))


if __name__ == "__main__":
    main()
