// typescript-eslint's parser, with every import and re-export seen as a value one: the cycle rule
// skips type-only imports, and a cycle through types is still two modules that cannot be read
// apart, so the lint counts them.
import tseslint from 'typescript-eslint';

const base = tseslint.parser;

function asValues(program) {
  for (const node of program.body) {
    if (node.type === 'ImportDeclaration') {
      node.importKind = 'value';
      for (const s of node.specifiers) if (s.importKind) s.importKind = 'value';
    } else if (node.type === 'ExportNamedDeclaration' || node.type === 'ExportAllDeclaration') {
      if (node.source) {
        node.exportKind = 'value';
        for (const s of node.specifiers ?? []) if (s.exportKind) s.exportKind = 'value';
      }
    }
  }
  return program;
}

export default {
  meta: { name: 'orvane-imports-as-values' },
  parseForESLint(code, options) {
    const result = base.parseForESLint(code, options);
    asValues(result.ast);
    return result;
  },
  parse(code, options) {
    return this.parseForESLint(code, options).ast;
  },
};
