#!/usr/bin/python3
"""Writes a tiny streaming-transducer model folder that the speech library's online recognizer
loads and runs (the library's "lstm" kind): an encoder, a decoder and a joiner graph with the
inputs, outputs and metadata the recognizer reads, a token table and a word-piece vocabulary.

The encoder turns each group of four feature frames into one output frame carrying whether the
frame is loud (its loudest mel band above a threshold). The decoder embeds the last token; the
joiner, on a loud frame, prefers the token that follows the last one in "hello world", and blank
otherwise. So audio with voice in it decodes to "hello world" (one token per 40 ms output frame,
the first at the first loud frame), and silence to nothing.

usage: make_tiny_streaming.py OUT_DIR [--nemo-decoder] [--no-model-type] [--bad-vocab]
  --nemo-decoder   the decoder has two outputs (the NeMo kind) and the encoder none of its metadata
  --no-model-type  the encoder does not say which kind of transducer it is
  --bad-vocab      bpe.vocab holds a line without a score
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FEAT = 80
CHUNK = 16  # feature frames per chunk (ChunkSize and ChunkShift alike)
LAYERS, D_MODEL, HIDDEN = 1, 4, 4
MARK = "\u2581"
LETTERS = [chr(c) for c in range(ord("a"), ord("z") + 1)] + [chr(c) for c in range(ord("A"), ord("Z") + 1)]
TOKENS = ["<blk>", "<sos/eos>", "<unk>", MARK + "hello", MARK + "world", MARK] + LETTERS
V = len(TOKENS)
BLANK, HELLO, WORLD = 0, 3, 4
LOUD_THRESHOLD = -5.0


def save(graph, path, metadata):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)], producer_name="orvane-tests")
    model.ir_version = 8
    for k, v in metadata.items():
        e = model.metadata_props.add()
        e.key, e.value = k, str(v)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def encoder(path, model_type=True, nemo=False):
    x = helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", CHUNK, FEAT])
    h = helper.make_tensor_value_info("h", TensorProto.FLOAT, [LAYERS, "N", D_MODEL])
    c = helper.make_tensor_value_info("c", TensorProto.FLOAT, [LAYERS, "N", HIDDEN])
    out = helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT, ["N", CHUNK // 4, V])
    nh = helper.make_tensor_value_info("next_h", TensorProto.FLOAT, [LAYERS, "N", D_MODEL])
    nc = helper.make_tensor_value_info("next_c", TensorProto.FLOAT, [LAYERS, "N", HIDDEN])
    inits = [const("starts", np.array([0], np.int64)), const("ends", np.array([CHUNK], np.int64)),
             const("axes", np.array([1], np.int64)), const("steps", np.array([4], np.int64)),
             const("thr", np.array(LOUD_THRESHOLD, np.float32)), const("gain", np.array(4.0, np.float32)),
             const("ones", np.ones((1, 1, V), np.float32))]
    nodes = [helper.make_node("Slice", ["x", "starts", "ends", "axes", "steps"], ["picked"]),
             helper.make_node("ReduceMax", ["picked"], ["loudest"], axes=[2], keepdims=1),
             helper.make_node("Sub", ["loudest", "thr"], ["above"]),
             helper.make_node("Mul", ["above", "gain"], ["scaled"]),
             helper.make_node("Sigmoid", ["scaled"], ["loud"]),
             helper.make_node("Mul", ["loud", "ones"], ["encoder_out"]),
             helper.make_node("Identity", ["h"], ["next_h"]),
             helper.make_node("Identity", ["c"], ["next_c"])]
    g = helper.make_graph(nodes, "encoder", [x, h, c], [out, nh, nc], initializer=inits)
    meta = {} if nemo else {"num_encoder_layers": LAYERS, "T": CHUNK, "decode_chunk_len": CHUNK,
                            "rnn_hidden_size": HIDDEN, "d_model": D_MODEL}
    if model_type and not nemo:
        meta["model_type"] = "lstm"
    save(g, path, meta)


def decoder(path, nemo=False):
    y = helper.make_tensor_value_info("y", TensorProto.INT64, ["N", 1])
    out = helper.make_tensor_value_info("decoder_out", TensorProto.FLOAT, ["N", V])
    outs = [out]
    nodes = [helper.make_node("Gather", ["embedding", "y"], ["picked"], axis=0),
             helper.make_node("Reshape", ["picked", "shape"], ["decoder_out"])]
    if nemo:
        outs.append(helper.make_tensor_value_info("extra", TensorProto.FLOAT, ["N", V]))
        nodes.append(helper.make_node("Identity", ["decoder_out"], ["extra"]))
    inits = [const("embedding", np.eye(V, dtype=np.float32)), const("shape", np.array([-1, V], np.int64))]
    g = helper.make_graph(nodes, "decoder", [y], outs, initializer=inits)
    save(g, path, {"vocab_size": V, "context_size": 1})


def joiner(path):
    enc = helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT, ["N", V])
    dec = helper.make_tensor_value_info("decoder_out", TensorProto.FLOAT, ["N", V])
    logit = helper.make_tensor_value_info("logit", TensorProto.FLOAT, ["N", V])
    following = np.zeros((V, V), np.float32)  # following[last, next]
    following[BLANK, HELLO] = 1
    following[HELLO, WORLD] = 1
    for t in range(V):
        if t not in (BLANK, HELLO):
            following[t, BLANK] = 1
    blank_bias = np.zeros((1, V), np.float32)
    blank_bias[0, BLANK] = 10.0
    inits = [const("following", following), const("blank_bias", blank_bias), const("twenty", np.array(20.0, np.float32))]
    nodes = [helper.make_node("MatMul", ["decoder_out", "following"], ["next"]),
             helper.make_node("Mul", ["next", "encoder_out"], ["gated"]),
             helper.make_node("Mul", ["gated", "twenty"], ["scaled"]),
             helper.make_node("Add", ["scaled", "blank_bias"], ["logit"])]
    g = helper.make_graph(nodes, "joiner", [enc, dec], [logit], initializer=inits)
    save(g, path, {})


def main():
    out = sys.argv[1]
    flags = set(sys.argv[2:])
    os.makedirs(out, exist_ok=True)
    nemo = "--nemo-decoder" in flags
    encoder(os.path.join(out, "encoder-epoch-1.int8.onnx"), "--no-model-type" not in flags, nemo)
    decoder(os.path.join(out, "decoder-epoch-1.int8.onnx"), nemo)
    joiner(os.path.join(out, "joiner-epoch-1.int8.onnx"))
    with open(os.path.join(out, "tokens.txt"), "w", encoding="utf-8") as f:
        for i, t in enumerate(TOKENS):
            f.write(f"{t} {i}\n")
    with open(os.path.join(out, "bpe.vocab"), "w", encoding="utf-8") as f:
        for t in TOKENS:
            score = -1.0 if len(t) > 2 else -5.0
            f.write(f"{t}\t{score}\n")
        if "--bad-vocab" in flags:
            f.write("lonely\n")


if __name__ == "__main__":
    main()
