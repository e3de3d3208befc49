import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';

interface RenderBoundaryProps {
  // What failed, as the log names it ("the Service page", "the output view").
  name: string;
  // Told once for each failure: what failed and why.
  onError: (message: string) => void;
  // What stands in while it has failed; `reload` draws it afresh.
  fallback: (reload: () => void) => ReactNode;
  children: ReactNode;
}

interface State {
  failed: boolean;
  // Drawing again mounts the children anew, so that no state of the failed draw is kept.
  generation: number;
}

// A part of a window that fails to draw takes only itself down: React unmounts everything under
// the nearest boundary, and without one a single error (a stored value of the wrong shape) left
// the whole window blank, every control with it.
export class RenderBoundary extends Component<RenderBoundaryProps, State> {
  state: State = { failed: false, generation: 0 };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    const what =
      error instanceof Error ? (error.stack ? `${error.message}\n${error.stack}` : error.message) : String(error);
    const where = info.componentStack ? `\n${info.componentStack.trim().split('\n').slice(0, 6).join('\n')}` : '';
    this.props.onError(`${this.props.name} failed to draw: ${what}${where}`);
  }

  private readonly reload = () => this.setState((s) => ({ failed: false, generation: s.generation + 1 }));

  render() {
    if (this.state.failed) return this.props.fallback(this.reload);
    return <Fragment key={this.state.generation}>{this.props.children}</Fragment>;
  }
}
