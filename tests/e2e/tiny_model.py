"""A tiny sentence-embedding model of the real one's shape, for the embedding worker's test: a
BERT-style ONNX graph (inputs input_ids, attention_mask, token_type_ids; output a 384-wide
last_hidden_state), a small WordPiece tokenizer and the configuration files, laid out as a model
repository is served ("<repo>/resolve/main/..."). The hidden state is a token embedding plus a
token-type embedding, so the pooled vector can be recomputed here to check the worker's pooling."""

import json

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

VOCAB = ["[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]", "god", "so", "loved", "the", "world", "light",
         "and", "##s", "hope", "faith", "love", "word"]
DIM = 384


def tables(seed=7):
    rng = np.random.default_rng(seed)
    return (rng.standard_normal((len(VOCAB), DIM)).astype(np.float32),
            rng.standard_normal((2, DIM)).astype(np.float32) * 0.1)


def model_bytes():
    words, types = tables()
    nodes = [
        helper.make_node("Gather", ["words", "input_ids"], ["w"]),
        helper.make_node("Gather", ["types", "token_type_ids"], ["t"]),
        helper.make_node("Add", ["w", "t"], ["last_hidden_state"]),
    ]
    graph = helper.make_graph(
        nodes, "tiny-bert",
        [helper.make_tensor_value_info(n, TensorProto.INT64, ["batch", "seq"])
         for n in ("input_ids", "attention_mask", "token_type_ids")],
        [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, ["batch", "seq", DIM])],
        [numpy_helper.from_array(words, "words"), numpy_helper.from_array(types, "types")])
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    m.ir_version = 8
    onnx.checker.check_model(m)
    return m.SerializeToString()


def tokenizer():
    vocab = {w: i for i, w in enumerate(VOCAB)}
    special = [{"id": vocab[t], "content": t, "single_word": False, "lstrip": False, "rstrip": False,
                "normalized": False, "special": True} for t in ("[PAD]", "[UNK]", "[CLS]", "[SEP]", "[MASK]")]
    return {
        "version": "1.0", "truncation": None, "padding": None, "added_tokens": special,
        "normalizer": {"type": "BertNormalizer", "clean_text": True, "handle_chinese_chars": True,
                       "strip_accents": None, "lowercase": True},
        "pre_tokenizer": {"type": "BertPreTokenizer"},
        "post_processor": {
            "type": "TemplateProcessing",
            "single": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                       {"SpecialToken": {"id": "[SEP]", "type_id": 0}}],
            "pair": [{"SpecialToken": {"id": "[CLS]", "type_id": 0}}, {"Sequence": {"id": "A", "type_id": 0}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 0}}, {"Sequence": {"id": "B", "type_id": 1}},
                     {"SpecialToken": {"id": "[SEP]", "type_id": 1}}],
            "special_tokens": {t: {"id": t, "ids": [vocab[t]], "tokens": [t]} for t in ("[CLS]", "[SEP]")}},
        "decoder": {"type": "WordPiece", "prefix": "##", "cleanup": True},
        "model": {"type": "WordPiece", "unk_token": "[UNK]", "continuing_subword_prefix": "##",
                  "max_input_chars_per_word": 100, "vocab": vocab},
    }


def files():
    """Path below "resolve/main/" -> bytes."""
    return {
        "config.json": json.dumps({"model_type": "bert", "architectures": ["BertModel"], "hidden_size": DIM,
                                   "vocab_size": len(VOCAB), "num_attention_heads": 1,
                                   "num_hidden_layers": 1}).encode(),
        "tokenizer.json": json.dumps(tokenizer()).encode(),
        "tokenizer_config.json": json.dumps({"tokenizer_class": "BertTokenizer", "do_lower_case": True,
                                             "model_max_length": 512, "cls_token": "[CLS]", "sep_token": "[SEP]",
                                             "pad_token": "[PAD]", "unk_token": "[UNK]",
                                             "mask_token": "[MASK]"}).encode(),
        "onnx/model_quantized.onnx": model_bytes(),
    }


def expected(text):
    """What mean pooling and scaling give for text (lower case words of the vocabulary only)."""
    words, types = tables()
    ids = [VOCAB.index("[CLS]")] + [VOCAB.index(w) if w in VOCAB else 1 for w in text.lower().split()] + \
          [VOCAB.index("[SEP]")]
    v = (words[ids] + types[0]).mean(axis=0)
    return v / np.linalg.norm(v)
