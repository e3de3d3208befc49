// The embedder the quotation worker runs by default: the model host and the repository id under
// which it offers the 8-bit sentence-embedding model (stored preferences override both).
export const DEFAULT_MODEL_HOST = 'https://huggingface.co/';
export const DEFAULT_EMBED_MODEL = 'Xenova/all-MiniLM-L6-v2';
