// 3x3 convolution of all four channels: u_convolution[i][j] weighs the neighbour i - 1 texels
// along x and j - 1 texels along y.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform mat3 u_convolution;
uniform float u_tx;
uniform float u_ty;

vec4 tap(float i, float j)
{
    return texture2D(s_texture, v_texCoord + vec2(i / u_tx, j / u_ty));
}

void main()
{
    gl_FragColor = u_convolution[0][0] * tap(-1.0, -1.0)
                 + u_convolution[0][1] * tap(-1.0,  0.0)
                 + u_convolution[0][2] * tap(-1.0,  1.0)
                 + u_convolution[1][0] * tap( 0.0, -1.0)
                 + u_convolution[1][1] * tap( 0.0,  0.0)
                 + u_convolution[1][2] * tap( 0.0,  1.0)
                 + u_convolution[2][0] * tap( 1.0, -1.0)
                 + u_convolution[2][1] * tap( 1.0,  0.0)
                 + u_convolution[2][2] * tap( 1.0,  1.0);
}
