// The services the AI settings panel offers to fill in. The hosted addresses are our choice and
// cannot be checked from here; every field stays editable after a preset fills it.
interface AiPreset {
  id: string;
  name: string;
  protocol: 'openai' | 'anthropic';
  address: string;
  // Empty: the preset leaves the model field as it is.
  model: string;
  note?: string;
}

export const AI_PRESETS: readonly AiPreset[] = [
  {
    id: 'glm',
    name: 'Z.ai (GLM)',
    protocol: 'openai',
    address: 'https://api.z.ai/api/paas/v4',
    model: 'glm-5.3-flash',
    note: 'With a coding-plan key use https://api.z.ai/api/coding/paas/v4 instead.',
  },
  {
    id: 'anthropic',
    name: 'Anthropic (Claude)',
    protocol: 'anthropic',
    address: 'https://api.anthropic.com',
    model: 'claude-haiku-5-5',
  },
  {
    id: 'openai',
    name: 'OpenAI',
    protocol: 'openai',
    address: 'https://api.openai.com/v1',
    model: '',
    note: 'Type the model name from your OpenAI account.',
  },
  {
    id: 'ollama',
    name: 'Ollama on this computer',
    protocol: 'openai',
    address: 'http://127.0.0.1:11434/v1',
    model: 'llama3.2',
    note: 'No key needed. Run ollama pull with the model name first, and start Ollama with OLLAMA_CONTEXT_LENGTH=32768 or it reads only the end of a long sermon.',
  },
  {
    id: 'lmstudio',
    name: 'LM Studio on this computer',
    protocol: 'openai',
    address: 'http://127.0.0.1:1234/v1',
    model: '',
    note: "No key needed. Start LM Studio's server and type the loaded model's name.",
  },
];

// "Save and test": a one-word answer proves the address, the model and the key.
export const TEST_REQUEST = {
  system: 'You check that a connection works.',
  user: 'Reply with the single word OK.',
  maxTokens: 400,
};

export function testReplyNotice(reply: string): string {
  return `The AI answered: ${reply.trim().slice(0, 60)}`;
}
